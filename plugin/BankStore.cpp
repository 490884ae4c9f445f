// The bank's bytes in and out: the default bank file, the factory bank and the host's chunk.
#include "plugin/BankStore.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/os/AtomicFile.h"
#include "platform/os/Files.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Resources.h"

namespace qrv {
namespace {

constexpr std::size_t kMaxDefaultBankPath = 4024;
constexpr int kFactoryBankResource = 165;
constexpr const char* kDamagedDefaultBankText =
    "The user default bank file Default.bnk is damaged and was not loaded; the factory bank is used "
    "instead. The file is left as it is until the default bank is saved again.";

}  // namespace

bool BankStore::loadDefaultBank(std::string_view dataFolder)
{
    bool loaded = false;
    if (dataFolder.size() + 13 > kMaxDefaultBankPath) {
        os::showMessage("Default bank path is too long.", "Error!");
    } else if (!dataFolder.empty()) {
        const std::string path = std::string(dataFolder) + "/" + kDefaultBankFile;
        os::OpenError error = os::OpenError::none;
        std::uint64_t size = 0;
        if (std::FILE* file = os::openDataFile(path.c_str(), &error, &size)) {
            // A file of another size is as damaged as one with a bad value (a copy cut short, a
            // stray byte appended). A whole one is read into the staging bytes first, so a short
            // read leaves the bank image whole, and checked as a host chunk is: what the file brings
            // must be a state the host can restore, and nothing in it may make the output unsafe.
            if (size != sizeof(BankImage))
                os::showMessage(kDamagedDefaultBankText, "error!");
            else if (std::fread(chunkBuffer_.data(), 1, sizeof(BankImage), file) != sizeof(BankImage))
                os::showMessage("Can't load user default bank file", "error!");
            else if (!chunk::imageValid({chunkBuffer_.data(), sizeof(BankImage)}))
                os::showMessage(kDamagedDefaultBankText, "error!");
            else
                loaded = true;
            std::fclose(file);
        } else if (error != os::OpenError::missing) {
            // Something of that name is there but cannot be read as a file (a folder, a FIFO).
            os::showMessage("Can't load user default bank file", "error!");
        }
    }
    if (loaded)
        storeBank(image_, chunkBuffer_.data(), names_);
    return loaded;
}

bool BankStore::saveDefaultBank(std::string_view dataFolder) const
{
    const std::string path = std::string(dataFolder) + "/" + kDefaultBankFile;
    // The bytes as they are now, written beside the old file and renamed over it, so a crash or a
    // full disk leaves the previous default bank as it was.
    const auto copy = std::make_unique<BankImage>();
    snapshotBank(image_, *copy);
    return os::replaceFile(path, {reinterpret_cast<const char*>(copy.get()), sizeof(BankImage)});
}

bool BankStore::copyFactoryPrograms()
{
    const auto factory = os::findResource("Bank", kFactoryBankResource);
    if (factory.size() != kFactoryBankSize)
        return false;
    storePrograms(image_, factory.data(), kNumPrograms, 0, names_);
    return true;
}

std::span<const std::byte> BankStore::writeChunk(bool isPreset, int currentProgram)
{
    // A copy read field by field: the audio thread may be writing values meanwhile (learned controllers).
    const auto copy = std::make_unique<BankImage>();
    snapshotBank(image_, *copy);
    const std::size_t size = isPreset ? chunk::writeProgram(copy->programs[currentProgram], chunkBuffer_)
                                      : chunk::writeBank(*copy, currentProgram, chunkBuffer_);
    return {chunkBuffer_.data(), size};
}

std::optional<int> BankStore::readChunk(std::span<const std::byte> bytes, bool isPreset, int currentProgram)
{
    if (isPreset) {
        const auto record = chunk::checkProgram(bytes);
        if (!record)
            return std::nullopt;
        storePrograms(image_, record->data(), 1, currentProgram, names_);
        return currentProgram;
    }
    const auto bank = chunk::checkBank(bytes);
    if (!bank)
        return std::nullopt;
    storeBank(image_, bank->image.data(), names_);
    return bank->currentProgram.value_or(currentProgram);
}

}  // namespace qrv
