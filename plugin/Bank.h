// Parameter records, program records and the bank image: the instrument's whole preset state.
//
// The same little-endian layout is kept in memory, in the default bank file and in the factory
// bank resource, so a file is read straight into the image.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/Parameters.h"

namespace qrv {

static_assert(std::endian::native == std::endian::little, "the bank layout is little-endian");
static_assert(sizeof(float) == 4);

inline constexpr std::size_t kParameterNameSize = 16;
inline constexpr std::size_t kProgramNameSize = 24;  // 23 characters and the terminating zero
inline constexpr std::size_t kScaleNameSize = 40;
inline constexpr const char* kEqualTemperament = "12-Equal Temperament";

struct ParameterRecord {
    std::uint8_t inProgram;
    std::uint8_t wholeNumber;
    std::uint8_t savedInRegistry;
    std::uint8_t reserved0;
    float value;  // the default, and the live value of a global parameter
    std::int32_t learnedController;  // 0 = none
    char name[kParameterNameSize];   // blank-padded, not terminated when 16 characters long
    char reserved[8];
};

struct ProgramRecord {
    char name[kProgramNameSize];
    char scaleName[kScaleNameSize];
    float values[kNumParameters];
};

struct BankImage {
    ParameterRecord parameters[kNumParameters];
    ProgramRecord programs[kNumPrograms];
};

static_assert(sizeof(ParameterRecord) == 36 && offsetof(ParameterRecord, value) == 4 &&
              offsetof(ParameterRecord, learnedController) == 8 && offsetof(ParameterRecord, name) == 12);
static_assert(sizeof(ProgramRecord) == 292 && offsetof(ProgramRecord, scaleName) == 24 &&
              offsetof(ProgramRecord, values) == 64);
static_assert(sizeof(BankImage) == 39428 && offsetof(BankImage, programs) == 2052);

inline constexpr std::size_t kFactoryBankSize = sizeof(ProgramRecord) * kNumPrograms;  // 37376

// A parameter value may be written by one thread (the editor, the host's automation) while the
// audio thread reads it; each access is one relaxed atomic access, which costs a plain load or
// store on the targets and keeps the value whole.
inline float loadValue(const float& value) { return std::atomic_ref<float>(const_cast<float&>(value)).load(std::memory_order_relaxed); }
// Every store counts in gParameterWrites after it, so that a reader who takes the count before the
// values and finds it unchanged later knows no value has been written since (LiveParameters::revision).
// One count for the process: a write to another instance's bank only makes a reader look again.
inline std::atomic<std::uint32_t> gParameterWrites{0};
inline void storeValue(float& value, float v)
{
    std::atomic_ref<float>(value).store(v, std::memory_order_relaxed);
    gParameterWrites.fetch_add(1, std::memory_order_release);
}
// The same for a learned controller, which MIDI learn sets on the audio thread.
inline std::int32_t loadController(const std::int32_t& controller)
{
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(controller)).load(std::memory_order_relaxed);
}
inline void storeController(std::int32_t& controller, std::int32_t c)
{
    std::atomic_ref<std::int32_t>(controller).store(c, std::memory_order_relaxed);
}

inline std::uint8_t loadFlag(const std::uint8_t& flag)
{
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(flag)).load(std::memory_order_relaxed);
}

/// Text fields (program and scale names) are copied byte by byte with relaxed atomic accesses, so a
/// reader on another thread never races a writer.
void storeText(char* field, const char* from, std::size_t size);
void loadText(const char* field, char* to, std::size_t size);

/// The marks of one live bank's name writes: how many run, how many are done. Every writer of the
/// bank's names marks its write, so that a reader can tell a copy that a write overlapped (a torn
/// name) from a whole one: see copyScaleName.
struct NameGuard {
    std::atomic<int> writers{0};
    std::atomic<std::uint32_t> generation{0};
};

/// Marks a write of names for as long as it lives; writers of names never run on the audio thread.
class NameWrite {
public:
    explicit NameWrite(NameGuard& guard);
    ~NameWrite();
    NameWrite(const NameWrite&) = delete;
    NameWrite& operator=(const NameWrite&) = delete;

private:
    NameGuard& guard_;
};

/// Copies a program's scale name into out. False when a write of the bank's names ran meanwhile,
/// so the copy may be torn: then nothing is known about out, and the caller tries again (or, on the
/// audio thread, leaves the scale as it is: the writer applies the program itself).
bool copyScaleName(const ProgramRecord& program, const NameGuard& names, char (&out)[kScaleNameSize]);

/// Clears a name field of a live bank and copies in the text, as one marked write (see setFieldText).
void storeFieldText(char* field, std::size_t size, std::string_view text, NameGuard& names);

/// Writes a whole bank image, given as bytes, into the live one; every field another thread may
/// read at the same time (values, controllers, names) is written whole. The image has passed
/// chunk::imageValid, so the records' flags and names are the live ones already and stay untouched.
void storeBank(BankImage& live, const std::byte* image, NameGuard& names);
/// The same for programs only: count program records from the bytes, over the first programs.
/// Values are stored in their stored form (storedForm), as setParameter would store them.
void storePrograms(BankImage& live, const std::byte* programs, int count, int first, NameGuard& names);
/// A copy of the live bank, every field read whole.
void snapshotBank(const BankImage& live, BankImage& copy);

/// What every record holds before the parameter table is filled in.
ParameterRecord neutralParameterRecord();
/// What every program holds before the defaults are copied in: "Init", equal temperament, all zero.
ProgramRecord neutralProgram();

/// A record as the parameter table describes it, with no learned controller.
ParameterRecord parameterRecordFromTable(int index);

/// The bank as construction leaves it: the table's records, every program "Init" with the defaults.
void initialiseBank(BankImage& bank);

/// Text of a fixed-size character field up to its first zero, never past the field.
std::string_view fieldText(const char* field, std::size_t size);
template <std::size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return fieldText(field, N);
}

/// Clears a fixed-size field and copies in at most N − 1 characters, so it stays terminated. For
/// records no other thread sees; a live bank's names are written with storeFieldText.
void setFieldText(char* field, std::size_t size, std::string_view text);
template <std::size_t N>
void setFieldText(char (&field)[N], std::string_view text)
{
    setFieldText(field, N, text);
}

}  // namespace qrv
