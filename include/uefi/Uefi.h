// Umbrella header: every UEFI/PI definition the project shares.
#pragma once

#include <uefi/Base.h>
#include <uefi/BootServices.h>
#include <uefi/DevicePath.h>
#include <uefi/RuntimeServices.h>
#include <uefi/SystemTable.h>
#include <uefi/TableHeader.h>
#include <uefi/DxeServices.h>
#include <uefi/GlobalVariable.h>
#include <uefi/Hob.h>
#include <uefi/HiiPackage.h>
#include <uefi/Smbios.h>

#include <uefi/Protocol/BdsArch.h>
#include <uefi/Protocol/BlockIo.h>
#include <uefi/Protocol/BootLogo.h>
#include <uefi/Protocol/ComponentName.h>
#include <uefi/Protocol/DiskInfo.h>
#include <uefi/Protocol/DiskIo.h>
#include <uefi/Protocol/DriverBinding.h>
#include <uefi/Protocol/FirmwareVolume2.h>
#include <uefi/Protocol/GraphicsOutput.h>
#include <uefi/Protocol/HiiDatabase.h>
#include <uefi/Protocol/HiiString.h>
#include <uefi/Protocol/LoadFile.h>
#include <uefi/Protocol/LoadedImage.h>
#include <uefi/Protocol/Pcd.h>
#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/PciRootBridgeIo.h>
#include <uefi/Protocol/SimpleFileSystem.h>
#include <uefi/Protocol/Smbios.h>
#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextInEx.h>
#include <uefi/Protocol/SimpleTextOut.h>
#include <uefi/Protocol/StatusCode.h>
#include <uefi/Protocol/UsbIo.h>
