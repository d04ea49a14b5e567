// Whether this build runs under the address sanitizer: some host choices
// (memory fills, fixed mappings, freeing at exit) differ there on purpose.
#pragma once

namespace qx::host {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizedBuild = true;
#else
inline constexpr bool kAddressSanitizedBuild = false;
#endif
#else
inline constexpr bool kAddressSanitizedBuild = false;
#endif

}  // namespace qx::host
