/*
 * Turns the machine description into settings, builds the configuration bytes of two chipset
 * functions from them, and maps these as readable windows. Installation takes a snapshot: the
 * readers own their bytes, so later changes to the settings do not show. Reads through either
 * window pass through one recorder that writes to the timeline. The status word can also be queued
 * as a GUID HOB, which has to happen before the list is published.
 */
#include "host/platform/PchConfigWindow.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "host/common/LittleEndian.h"
#include "host/core/Firmware.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/Timeline.h"
#include "host/platform/HobList.h"
#include "host/platform/MmioSpace.h"

namespace qx::host {
namespace {

// Offset of bus 0, device 0x16, function 0 in the window: 0x16 << 15 is 0xB0000, so its status
// word is read at 0xF80B0040.
constexpr uint64_t kMeFunction = (0x16u << 15) | (0u << 12);
// 0xF8000 for the device plus 0x5000 for the function: offset 0xFD000.
constexpr uint64_t kSpiFunction = (0x1Fu << 15) | (5u << 12);
constexpr uint64_t kFunctionSize = 0x1000;
constexpr uint64_t kSpiRegisterSize = 0x1000;
constexpr uint16_t kIntelVendorId = 0x8086;
constexpr uint16_t kSpiDeviceId = 0xA124;
constexpr uint16_t kDescriptorOverrideNotAsserted = 0x2000;

// Pads with zeros to at least the given digits, so hex(0x20, 4) is "0x0020". A full 64-bit value
// needs 19 characters with its terminator, which the buffer holds.
std::string hex(uint64_t value, unsigned digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(digits), static_cast<unsigned long long>(value));
  return text;
}

// Builds a little-endian value byte by byte, taking 0xFF for bytes past the end. Offsets 0x100 to
// 0xFFF of a function therefore read as ones, as only 256 bytes are kept.
uint64_t readBytes(const uint8_t* bytes, size_t size, uint64_t offset, unsigned width) {
  uint64_t value = 0;
  for (unsigned index = 0; index < width; ++index) {
    const uint64_t at = offset + index;
    value |= uint64_t{at < size ? bytes[at] : uint8_t{0xFF}} << (8 * index);
  }
  return value;
}

}  // namespace

// Starts from the defaults and overrides only what the description gives. The mere presence of the
// management engine member makes the engine present, even when it is an empty object.
PchSettings PchSettings::fromDescription(const DescriptionNode& machine) {
  PchSettings settings;
  std::optional<DescriptionNode> hardware = machine.find("hardware");
  if (!hardware) return settings;
  if (auto engine = hardware->find("management_engine")) {
    if (!engine->isObject()) engine->fail("expected an object");
    engine->allowOnly({"status", "device_id", "hidden", "status_hob"});
    settings.managementEnginePresent = true;
    if (auto status = engine->find("status")) settings.meStatus = static_cast<uint32_t>(status->asUnsigned(0xFFFFFFFF));
    if (auto id = engine->find("device_id")) settings.meDeviceId = static_cast<uint16_t>(id->asUnsigned(0xFFFF));
    if (auto hidden = engine->find("hidden")) settings.meHidden = hidden->asBool();
    // The HOB follows the hidden flag unless the next line overrides it, so this must come after
    // that flag is read.
    settings.meStatusHob = settings.meHidden;
    if (auto hob = engine->find("status_hob")) settings.meStatusHob = hob->asBool();
  }
  if (auto spi = hardware->find("spi_flash")) {
    if (!spi->isObject()) spi->fail("expected an object");
    spi->allowOnly({"bar", "flash_status", "descriptor_override"});
    if (auto bar = spi->find("bar")) {
      const uint64_t value = bar->asUnsigned(0xFFFFFFFF);
      // The low 12 bits must be clear: 0xFE010000 passes, 0xFE010800 fails.
      if ((value & 0xFFF) != 0 || value == 0) bar->fail("expected a non-zero address aligned to 4 KiB");
      settings.spiBar = static_cast<uint32_t>(value);
    }
    const auto status = spi->find("flash_status");
    const auto asserted = spi->find("descriptor_override");
    // Giving both fails even when the override is false, because only their presence is tested.
    if (status && asserted) asserted->fail("give either flash_status or descriptor_override");
    if (status) settings.flashStatus = static_cast<uint16_t>(status->asUnsigned(0xFFFF));
    // With the default status, 0x2000 & ~0x2000 leaves 0. A false override changes nothing.
    if (asserted && asserted->asBool()) settings.flashStatus &= static_cast<uint16_t>(~kDescriptorOverrideNotAsserted);
  }
  return settings;
}

// An absent engine and a hidden one look the same here: all 256 bytes are ones, the vendor
// identifier included. A visible engine starts from zeros, so fields not set read as zero.
std::array<uint8_t, 256> managementEngineConfig(const PchSettings& settings) {
  std::array<uint8_t, 256> config;
  config.fill(0xFF);
  if (!settings.managementEnginePresent || settings.meHidden) return config;
  config.fill(0);
  writeLe16(&config[0x00], kIntelVendorId);
  writeLe16(&config[0x02], settings.meDeviceId);
  config[0x0B] = 0x07;  // communication controller
  config[0x0A] = 0x80;
  writeLe32(&config[0x40], settings.meStatus);
  return config;
}

std::array<uint8_t, 256> spiControllerConfig(const PchSettings& settings) {
  std::array<uint8_t, 256> config{};
  writeLe16(&config[0x00], kIntelVendorId);
  writeLe16(&config[0x02], kSpiDeviceId);
  config[0x0B] = 0x0C;  // serial bus controller
  config[0x0A] = 0x80;
  // The base address register must hold the same address at which the SPI registers are mapped,
  // because firmware finds them through it.
  writeLe32(&config[0x10], settings.spiBar);
  return config;
}

void installPchConfigWindow(Firmware& firmware, MmioSpace& mmio, HobList& hobs, const PchSettings& settings) {
  auto me = std::make_shared<std::array<uint8_t, 256>>(managementEngineConfig(settings));
  auto spi = std::make_shared<std::array<uint8_t, 256>>(spiControllerConfig(settings));
  Timeline* timeline = &firmware.timeline();
  // Both readers below keep a copy of this recorder, which holds a plain pointer, so the timeline
  // must outlive the mapped windows.
  auto record = [timeline](uint64_t address, unsigned width, uint64_t value) {
    timeline->record("mmio-read", {{"address", hex(address, 8)}, {"width", width}, {"value", hex(value, width * 2)}},
                     "read " + hex(address, 8) + " (" + std::to_string(width) + " bytes): " + hex(value, width * 2));
  };
  mmio.map(PchSettings::kWindowBase, PchSettings::kWindowSize, [me, spi, record](uint64_t offset, unsigned width) {
    uint64_t value = ~uint64_t{0};
    // Splits the offset into a 4 KiB function and a place inside it: 0xB0040 becomes 0xB0000 and
    // 0x40. Offsets of other functions match neither test and keep the ones set above.
    const uint64_t function = offset & ~(kFunctionSize - 1);
    const uint64_t inside = offset & (kFunctionSize - 1);
    if (function == kMeFunction) value = readBytes(me->data(), me->size(), inside, width);
    if (function == kSpiFunction) value = readBytes(spi->data(), spi->size(), inside, width);
    // Trims the default ones to the read's width before recording, so an absent function logs
    // 0xFFFF for a 2-byte read. The test avoids an undefined shift by 64.
    if (width < 8) value &= (uint64_t{1} << (8 * width)) - 1;
    record(PchSettings::kWindowBase + offset, width, value);
    return value;
  });

  // Registers past the flash status read as zero, as reserved ones do.
  auto registers = std::make_shared<std::vector<uint8_t>>(kSpiRegisterSize, 0);
  writeLe16(registers->data() + 4, settings.flashStatus);
  // Mapped after the configuration window, so the registers win if the two overlap.
  mmio.map(settings.spiBar, kSpiRegisterSize,
           [registers, record, base = settings.spiBar](uint64_t offset, unsigned width) {
             const uint64_t value = readBytes(registers->data(), registers->size(), offset, width);
             record(base + offset, width, value);
             return value;
           });

  // This does not depend on the engine being visible: when it is hidden, the HOB can still carry
  // the status word that the window no longer shows.
  if (settings.meStatusHob) {
    std::array<uint8_t, 4> word;
    writeLe32(word.data(), settings.meStatus);
    hobs.addGuidHob(gMeStatusHobGuid, word);
  }
}

}  // namespace qx::host
