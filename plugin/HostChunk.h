// The state a host keeps for the instrument: a bank chunk (bank image and current program) or a
// program chunk (one program record), framed so that nothing damaged or foreign is ever taken in.
//
// Layout, little-endian:
//   0  4  magic "QRVc"
//   4  4  format version, 1
//   8  4  kind: 1 bank, 2 program
//  12  4  payload size in bytes
//  16  4  CRC-32 (IEEE 802.3, as zlib and PNG use) of the payload
//  20     payload: a bank image followed by the current program number (uint32), or a program record
// A bare bank image of 39428 bytes, as the default bank file holds, is taken as a bank chunk too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "plugin/Bank.h"

namespace qrv::chunk {

inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 20;
inline constexpr std::size_t kBankPayloadSize = sizeof(BankImage) + 4;
inline constexpr std::size_t kBankChunkSize = kHeaderSize + kBankPayloadSize;
inline constexpr std::size_t kProgramChunkSize = kHeaderSize + sizeof(ProgramRecord);

enum class Kind : std::uint32_t { bank = 1, program = 2 };

std::uint32_t crc32(std::span<const std::byte> bytes);

/// Writes a bank chunk into out, which holds at least kBankChunkSize bytes; returns its size.
std::size_t writeBank(const BankImage& bank, int currentProgram, std::span<std::byte> out);
/// Writes a program chunk into out, which holds at least kProgramChunkSize bytes; returns its size.
std::size_t writeProgram(const ProgramRecord& program, std::span<std::byte> out);

/// A checked bank chunk: where its image lies inside the given bytes, and its program
/// (nullopt for a bare bank image, which carries none).
struct BankView {
    std::span<const std::byte> image;
    std::optional<int> currentProgram;
};

/// The highest MIDI controller number a parameter can be bound to.
inline constexpr std::int32_t kHighestController = 127;

/// Checks a bank image (the default bank file's contents, or a chunk's) as read from possibly
/// unaligned bytes: the records' flags and names are the instrument's own, every value is a
/// number, every learned controller 0 … 127, every program's names terminated. Everything the
/// instrument can hold passes, so a state it saved is always taken back.
bool imageValid(std::span<const std::byte> image);

/// Checks every byte of a bank chunk before anything is used: frame, size, checksum, program
/// number, record flags, terminated names, finite values. nullopt refuses it.
std::optional<BankView> checkBank(std::span<const std::byte> data);
/// The same for a program chunk; the result is where the record lies inside the bytes.
std::optional<std::span<const std::byte>> checkProgram(std::span<const std::byte> data);

}  // namespace qrv::chunk
