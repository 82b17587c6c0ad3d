#include "bootstrap.h"

#include "bytes.h"
#include "device.h"

namespace u3v {

const RegisterRow kAbrmTable[] = {
    {0, "GenCP Version", 0x000, 4, kValue32, kAccessRead, false},
    {1, "Manufacturer Name", 0x004, 64, kText, kAccessRead, false},
    {2, "Model Name", 0x044, 64, kText, kAccessRead, false},
    {3, "Family Name", 0x084, 64, kText, kAccessRead, true},
    {4, "Device Version", 0x0C4, 64, kText, kAccessRead, false},
    {5, "Manufacturer Info", 0x104, 64, kText, kAccessRead, false},
    {6, "Serial Number", 0x144, 64, kText, kAccessRead, false},
    {7, "User Defined Name", 0x184, 64, kText, kAccessReadWrite, true},
    {8, "Device Capability", 0x1C4, 8, kValue64, kAccessRead, false},
    {9, "Maximum Device Response Time", 0x1CC, 4, kValue32, kAccessRead, false},
    {10, "Manifest Table Address", 0x1D0, 8, kValue64, kAccessRead, false},
    {11, "SBRM Address", 0x1D8, 8, kValue64, kAccessRead, true},
    {12, "Device Configuration", 0x1E0, 8, kValue64, kAccessReadWrite, false},
    {13, "Heartbeat Timeout", 0x1E8, 4, kValue32, kAccessReadWrite, true},
    {14, "Message Channel ID", 0x1EC, 4, kValue32, kAccessReadWrite, true},
    {15, "Timestamp", 0x1F0, 8, kValue64, kAccessRead, true},
    {16, "Timestamp Latch", 0x1F8, 4, kValue32, kAccessWrite, true},
    {17, "Timestamp Increment", 0x1FC, 8, kValue64, kAccessRead, true},
    {18, "Access Privilege", 0x204, 4, kValue32, kAccessReadWrite, true},
    {19, "Reserved", 0x208, 4, kValue32, kAccessNone, true},
    {20, "Implementation Endianness", 0x20C, 4, kValue32, kAccessRead, true},
    {21, "Reserved Register Space", 0x210, 0xFDF0, kTableEnd, kAccessNone, true},
};

const RegisterRow kSbrmTable[] = {
    {0, "U3V Version", 0x00, 4, kValue32, kAccessRead, false},
    {1, "U3VCP Capability Register", 0x04, 8, kValue64, kAccessRead, false},
    {2, "U3VCP Configuration Register", 0x0C, 8, kValue64, kAccessReadWrite, false},
    {3, "Maximum Command Transfer Length", 0x14, 4, kValue32, kAccessRead, false},
    {4, "Maximum Acknowledge Transfer Length", 0x18, 4, kValue32, kAccessRead, false},
    {5, "Number of Stream Channels", 0x1C, 4, kValue32, kAccessRead, false},
    {6, "SIRM Address", 0x20, 8, kValue64, kAccessRead, true},
    {7, "SIRM Length", 0x28, 4, kValue32, kAccessRead, true},
    {8, "EIRM Address", 0x2C, 8, kValue64, kAccessRead, true},
    {9, "EIRM Length", 0x34, 4, kValue32, kAccessRead, true},
    {10, "IIDC2 Address", 0x38, 8, kValue64, kAccessRead, true},
    {11, "Current Speed", 0x40, 4, kValue32, kAccessRead, false},
    {12, "Reserved", 0x44, 0xFFBC, kTableEnd, kAccessNone, true},
};

const RegisterRow kSirmTable[] = {
    {0, "SI Info", 0x00, 4, kValue32, kAccessRead, false},
    {1, "SI Control", 0x04, 4, kValue32, kAccessReadWrite, false},
    {2, "SI Required Payload Size", 0x08, 8, kValue64, kAccessRead, false},
    {3, "SI Required Leader Size", 0x10, 4, kValue32, kAccessRead, false},
    {4, "SI Required Trailer Size", 0x14, 4, kValue32, kAccessRead, false},
    {5, "SI Maximum Leader Size", 0x18, 4, kValue32, kAccessReadWrite, false},
    {6, "SI Payload Transfer Size", 0x1C, 4, kValue32, kAccessReadWrite, false},
    {7, "SI Payload Transfer Count", 0x20, 4, kValue32, kAccessReadWrite, false},
    {8, "SI Payload Final Transfer 1 Size", 0x24, 4, kValue32, kAccessReadWrite, false},
    {9, "SI Payload Final Transfer 2 Size", 0x28, 4, kValue32, kAccessReadWrite, false},
    {10, "SI Maximum Trailer Size", 0x2C, 4, kValue32, kAccessReadWrite, false},
    {11, "", 0x30, 0, kTableEnd, kAccessNone, false},
};

const RegisterRow kEirmTable[] = {
    {0, "EI Control", 0x0, 4, kValue32, kAccessReadWrite, false},
    {1, "Maximum Event Transfer Length", 0x4, 4, kValue32, kAccessRead, false},
    {2, "Event Test Control", 0x8, 4, kValue32, kAccessReadWrite, false},
    {3, "", 0xC, 0, kTableEnd, kAccessNone, false},
};

NTSTATUS ReadRegisterMap(U3vDevice* d, std::uint64_t address, std::uint8_t* mirror, std::uint32_t size,
                         const RegisterRow* table) {
  std::uint32_t done = 0;
  if (NT_SUCCESS(ReadMemory(&d->control, address, mirror, size, &done)) && done == size) return STATUS_SUCCESS;
  for (const RegisterRow* row = table; row->kind != kTableEnd; ++row) {
    std::uint8_t* field = mirror + row->offset;
    if (!(row->access & kAccessRead)) {
      kernel::zero(field, row->size);
      continue;
    }
    const NTSTATUS status = ReadMemory(&d->control, address + row->offset, field, row->size, &done);
    if (NT_SUCCESS(status) && done == row->size) continue;
    if (!row->optional) return NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status;
    kernel::zero(field, row->size);
  }
  return STATUS_SUCCESS;
}

NTSTATUS ReadAllRegisters(U3vDevice* d) {
  Bootstrap& b = d->bootstrap;
  NTSTATUS status = ReadRegisterMap(d, 0, b.abrm, kAbrmSize, kAbrmTable);
  if (NT_SUCCESS(status)) status = ReadRegisterMap(d, getLe<std::uint64_t>(b.abrm + 0x1D8), b.sbrm, kSbrmSize, kSbrmTable);
  if (!NT_SUCCESS(status)) return status;
  const std::uint64_t caps = getLe<std::uint64_t>(b.sbrm + 0x04);
  d->streamAvailable = (caps & 1) && d->pipes[kStreamIn];
  d->eventAvailable = (caps & 2) && d->pipes[kEventIn];
  if (d->streamAvailable) {
    status = ReadRegisterMap(d, getLe<std::uint64_t>(b.sbrm + 0x20), b.sirm, kSirmSize, kSirmTable);
    if (!NT_SUCCESS(status)) return status;
  }
  if (d->eventAvailable) {
    status = ReadRegisterMap(d, getLe<std::uint64_t>(b.sbrm + 0x2C), b.eirm, kEirmSize, kEirmTable);
    if (!NT_SUCCESS(status)) return status;
  }
  return ReadManifest(d);
}

NTSTATUS ReadSirm(U3vDevice* d, std::uint8_t* destination) {
  if (!d->streamAvailable) return STATUS_SUCCESS;
  const NTSTATUS status =
      ReadRegisterMap(d, getLe<std::uint64_t>(d->bootstrap.sbrm + 0x20), d->bootstrap.sirm, kSirmSize, kSirmTable);
  if (NT_SUCCESS(status) && destination) kernel::copy(destination, d->bootstrap.sirm, kSirmSize);
  return status;
}

NTSTATUS WriteSirmTransferRegisters(U3vDevice* d, const std::uint8_t* source) {
  if (!source) return STATUS_INVALID_PARAMETER;
  const std::uint64_t sirm = getLe<std::uint64_t>(d->bootstrap.sbrm + 0x20);
  for (std::uint32_t offset : {0x18u, 0x1Cu, 0x20u, 0x24u, 0x28u, 0x2Cu}) {
    std::uint32_t done = 0;
    const NTSTATUS status = WriteMemory(&d->control, sirm + offset, source + offset, 4, &done);
    if (!NT_SUCCESS(status)) return status;
    kernel::copy(d->bootstrap.sirm + offset, source + offset, 4);
  }
  return STATUS_SUCCESS;
}

namespace {

NTSTATUS writeControl(U3vDevice* d, bool available, std::uint64_t address, std::uint8_t* mirror, std::uint32_t value) {
  if (!available) return STATUS_UNSUCCESSFUL;
  std::uint8_t bytes[4];
  putLe<std::uint32_t>(bytes, value);
  std::uint32_t done = 0;
  const NTSTATUS status = WriteMemory(&d->control, address, bytes, 4, &done);
  if (NT_SUCCESS(status)) kernel::copy(mirror, bytes, 4);
  return status;
}

}  // namespace

NTSTATUS WriteSiControl(U3vDevice* d, std::uint32_t value) {
  return writeControl(d, d->streamAvailable, getLe<std::uint64_t>(d->bootstrap.sbrm + 0x20) + 0x04,
                      d->bootstrap.sirm + 0x04, value);
}

NTSTATUS ReadEirm(U3vDevice* d, std::uint8_t* destination) {
  if (!d->eventAvailable) return STATUS_SUCCESS;
  const NTSTATUS status =
      ReadRegisterMap(d, getLe<std::uint64_t>(d->bootstrap.sbrm + 0x2C), d->bootstrap.eirm, kEirmSize, kEirmTable);
  if (NT_SUCCESS(status) && destination) kernel::copy(destination, d->bootstrap.eirm, kEirmSize);
  return status;
}

NTSTATUS WriteEiControl(U3vDevice* d, std::uint32_t value) {
  return writeControl(d, d->eventAvailable, getLe<std::uint64_t>(d->bootstrap.sbrm + 0x2C), d->bootstrap.eirm, value);
}

}  // namespace u3v
