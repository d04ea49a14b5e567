/*
 * Turns the TPM object of a machine description into a TpmDescription, starting from the struct's
 * defaults and reporting a bad value through the node that holds it. The version is settled first,
 * because the default interface and the later checks depend on it.
 */
#include "host/tpm/TpmDescription.h"

#include "host/machine/DescriptionNode.h"

namespace qx::host::tpm {

TpmDescription parseTpmDescription(const DescriptionNode& node) {
  node.allowOnly({"version", "interface", "enabled", "activated", "owned"});
  TpmDescription tpm;
  if (auto version = node.find("version")) {
    const std::string text = version->asString();
    if (text != "1.2" && text != "2.0") version->fail("the TPM version is \"1.2\" or \"2.0\"");
    tpm.version = text == "1.2" ? TpmVersion::Tpm12 : TpmVersion::Tpm20;
  }
  // The default follows the version: {"version": "1.2"} alone gives "tis", and an empty object
  // gives a TPM 2.0 with "crb".
  tpm.interface = tpm.version == TpmVersion::Tpm12 ? "tis" : "crb";
  if (auto interface = node.find("interface")) {
    tpm.interface = interface->asString();
    if (tpm.interface != "tis" && tpm.interface != "fifo" && tpm.interface != "crb") {
      interface->fail("unknown TPM interface \"" + tpm.interface + "\" (tis, fifo, crb)");
    }
    if (tpm.version == TpmVersion::Tpm12 && tpm.interface != "tis") interface->fail("a TPM 1.2 speaks TIS only");
  }
  if (auto enabled = node.find("enabled")) tpm.enabled = enabled->asBool();
  if (auto activated = node.find("activated")) {
    if (tpm.version == TpmVersion::Tpm20) activated->fail("a TPM 2.0 has no activated state (use \"enabled\")");
    tpm.activated = activated->asBool();
  }
  if (auto owned = node.find("owned")) tpm.owned = owned->asBool();
  return tpm;
}

}  // namespace qx::host::tpm
