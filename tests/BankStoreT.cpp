// The bank store on its own, with no plug-in around it: what it takes in from the default bank file
// and from a host's chunk, and that anything it refuses leaves its bank as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "plugin/BankStore.h"

namespace {

namespace fs = std::filesystem;
namespace param = qrv::param;

/// A bank unlike the initial one in a value, a binding and a name, its values in the form a store keeps.
void makeUserBank(qrv::BankImage& bank)
{
    qrv::initialiseBank(bank);
    for (auto& program : bank.programs)
        for (int i = 0; i < qrv::kNumParameters; ++i)
            program.values[i] = qrv::storedForm(i, program.values[i]);
    bank.programs[0].values[param::Volume] = 0.3f;
    bank.parameters[param::Volume].learnedController = 7;
    qrv::setFieldText(bank.programs[0].name, "User Sitar");
}

std::string bytesOf(const qrv::BankImage& bank) { return std::string(reinterpret_cast<const char*>(&bank), sizeof bank); }

std::string imageOf(const qrv::BankStore& store) { return bytesOf(store.image()); }

TEST(BankStore, TheDefaultBankFileIsTakenOnlyWholeAndValid)
{
    auto user = std::make_unique<qrv::BankImage>();
    makeUserBank(*user);
    const std::string good = bytesOf(*user);
    std::string nan = good;
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(nan.data() + offsetof(qrv::BankImage, programs) + offsetof(qrv::ProgramRecord, values), &notANumber, 4);
    const struct {
        const char* what;
        std::optional<std::string> file;
        bool loaded;
        bool message;
    } cases[] = {
        {"a saved bank", good, true, false},
        {"no file", std::nullopt, false, false},
        {"one byte short", good.substr(1), false, true},
        {"a value that is no number", nan, false, true},
    };
    for (const auto& c : cases) {
        test::TempDir folder;
        test::MessageRecorder messages;
        if (c.file)
            test::writeFile(folder / qrv::kDefaultBankFile, *c.file);
        auto store = std::make_unique<qrv::BankStore>();
        const std::string before = imageOf(*store);
        EXPECT_EQ(store->loadDefaultBank(folder.path().string() + "/"), c.loaded) << c.what;
        EXPECT_EQ(imageOf(*store), c.loaded ? good : before) << c.what;
        EXPECT_EQ(messages.messages().size(), c.message ? 1u : 0u) << c.what;
    }
}

TEST(BankStore, WhatItSavesAndHandsOutComesBackByteForByte)
{
    test::TempDir folder;
    auto from = std::make_unique<qrv::BankStore>();
    makeUserBank(from->image());
    ASSERT_TRUE(from->saveDefaultBank(folder.path().string() + "/"));
    auto fromFile = std::make_unique<qrv::BankStore>();
    ASSERT_TRUE(fromFile->loadDefaultBank(folder.path().string() + "/"));
    EXPECT_EQ(imageOf(*fromFile), imageOf(*from));

    // A bank chunk carries the current program; a program chunk replaces only the one it is read over.
    const auto bank = from->writeChunk(false, 5);
    const std::string bankBytes(reinterpret_cast<const char*>(bank.data()), bank.size());
    auto fromChunk = std::make_unique<qrv::BankStore>();
    EXPECT_EQ(fromChunk->readChunk(bank, false, 0), 5);
    EXPECT_EQ(imageOf(*fromChunk), imageOf(*from));

    const auto program = from->writeChunk(true, 0);
    auto other = std::make_unique<qrv::BankStore>();
    EXPECT_EQ(other->readChunk(program, true, 3), 3);
    EXPECT_EQ(qrv::fieldText(other->image().programs[3].name), "User Sitar");
    EXPECT_EQ(qrv::fieldText(other->image().programs[0].name), "Init");

    // A damaged chunk is refused and changes nothing.
    std::string damaged = bankBytes;
    damaged[damaged.size() / 2] ^= 1;
    const std::string before = imageOf(*other);
    EXPECT_EQ(other->readChunk({reinterpret_cast<const std::byte*>(damaged.data()), damaged.size()}, false, 0), std::nullopt);
    EXPECT_EQ(imageOf(*other), before);
}

}  // namespace
