// The instrument's preset state and the bytes it travels in: the live bank image, the marks of its
// name writes, the host's state chunk, the default bank file and the factory bank.
//
// Every byte that comes in (a chunk, the file) is checked whole before any of it reaches the image,
// and is written into it field by field, so another thread reading the bank never sees a torn value
// or name. What the plug-in does next (apply the program, fill the sound set memory) is its own.
// Threads: the image is read from any thread (the bank's atomic accesses); the calls below that read
// or write files or the chunk buffer come from the host's and the editor's threads, one at a time.
// Memory: the image and one chunk buffer (about 39 KB each) inside the object; writeChunk and
// saveDefaultBank copy the image once on the heap.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "plugin/Bank.h"
#include "plugin/HostChunk.h"

namespace qrv {

inline constexpr const char* kDefaultBankFile = "Default.bnk";

class BankStore {
public:
    /// The bank as the parameter table describes it, every program "Init".
    BankStore() { initialiseBank(image_); }
    BankStore(const BankStore&) = delete;
    BankStore& operator=(const BankStore&) = delete;

    BankImage& image() { return image_; }
    const BankImage& image() const { return image_; }
    /// The marks every write of the bank's names makes.
    NameGuard& names() { return names_; }

    /// Reads the default bank file of the data folder (a library::DataFolder's path; empty: there is
    /// none) into the bank, when the file is there, whole and valid; true then. A file that is too
    /// long a path, unreadable or damaged is reported and leaves the bank as it is.
    bool loadDefaultBank(std::string_view dataFolder);
    /// Writes the bank as it is now into the folder's default bank file, beside the old one and
    /// renamed over it; false when it could not be written.
    bool saveDefaultBank(std::string_view dataFolder) const;
    /// Copies the factory bank resource's programs over the bank's; false when there is none.
    bool copyFactoryPrograms();

    /// The host's chunk of the whole bank with its current program, or of that program alone. The
    /// bytes stay valid until the next writeChunk or loadDefaultBank.
    std::span<const std::byte> writeChunk(bool isPreset, int currentProgram);
    /// Takes a host's chunk into the bank: a program chunk over currentProgram, a bank chunk whole.
    /// The program to make current afterwards, or nullopt when the chunk is refused (the bank is
    /// then untouched).
    std::optional<int> readChunk(std::span<const std::byte> bytes, bool isPreset, int currentProgram);

private:
    BankImage image_{};
    NameGuard names_;
    // The chunk handed to the host stays valid until the next writeChunk; the same bytes serve as
    // the staging area of the default bank file, so a short read never touches the bank image.
    alignas(8) std::array<std::byte, chunk::kBankChunkSize> chunkBuffer_{};
};

}  // namespace qrv
