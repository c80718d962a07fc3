// The Linux host's configuration file and its own document, without a kernel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/config.h"
#include "core/document.h"
#include "hostctl/session.h"
#include "kernel/files.h"
#include "kernel/resolv.h"

namespace {

using HostCtl::Lib::StateFileError;
using TknCtl::Linux::Config;
using TknCtl::Linux::Document;
namespace fs = std::filesystem;

// Runs f and returns the message of the StateFileError it throws, or an empty string when f
// returns normally. A test can then compare the exact refusal text or just check that one
// happened. Exceptions of other types pass through to the test.
template <class F>
std::string Refusal(F&& f) {
    try {
        f();
    } catch (const StateFileError& e) {
        return e.what();
    }
    return {};
}

// Reads the whole file byte for byte, so a test can compare a file's content exactly, including
// when it must be unchanged.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LinuxConfig, KeysValuesCommentsAndRefusalsWithTheirLine) {
    // The comment line, the blank line, the leading spaces, the spaces around '=' and the trailing
    // space must all be accepted, and the nics value splits on whitespace into two patterns.
    auto config =
        Config::Parse("# NICs of a test host\n\n  nics = eth* ens3 \nstate=/srv/hadro.json\n", "linux.conf");
    EXPECT_EQ(config.nics, (std::vector<std::string>{"eth*", "ens3"}));
    EXPECT_EQ(config.statePath, "/srv/hadro.json");
    // "eth*" works as a wildcard that matches eth12, while "ens3" names only itself, so ens33 is
    // not named.
    EXPECT_TRUE(config.NamesNic("eth12"));
    EXPECT_TRUE(config.NamesNic("ens3"));
    EXPECT_FALSE(config.NamesNic("ens33"));
    // A configuration with no state key falls back to kDefaultState.
    EXPECT_EQ(Config::Parse("", "empty").statePath, Config::kDefaultState);

    // Each refusal names the configuration's label and the line, counted from 1, with comment
    // lines counted too, as the first line of the second case shows.
    EXPECT_EQ(Refusal([] { Config::Parse("nics = a\ncolour = blue\n", "linux.conf"); }),
              "configuration linux.conf: line 2: unknown key 'colour' (known: nics, state)");
    EXPECT_EQ(Refusal([] { Config::Parse("# fine\nnics eth0\n", "linux.conf"); }),
              "configuration linux.conf: line 2: expected 'key = value'");
    // An empty key is refused with the same text as a line that has no '='.
    EXPECT_EQ(Refusal([] { Config::Parse("= eth0\n", "linux.conf"); }),
              "configuration linux.conf: line 1: expected 'key = value'");
    EXPECT_EQ(Refusal([] { Config::Parse("state = relative.json\n", "linux.conf"); }),
              "configuration linux.conf: line 1: state must be an absolute path");
}

class LinuxDocument : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs that happen at the same time apart. path_ lies in a
        // subdirectory that does not exist yet, so writing the document must create it.
        dir_ = fs::temp_directory_path() / ("hadro-document-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        path_ = dir_ / "sub" / "linux.json";
    }
    // Removes the whole directory, with whatever a test left in it.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    fs::path path_;
};

TEST_F(LinuxDocument, AChangeIsWrittenOnceLockedReadableByAllAndReadBack) {
    {
        // The inner scope ends this Document before the file is checked and opened a second time.
        Document document(path_.string());
        EXPECT_TRUE(document.Read("tags").is_null());
        EXPECT_FALSE(document.HasChanges());
        // Reading did not lock the document or record a change; taking a section for writing does
        // both.
        document.Write("tags")["eth0"] = {"Management"};
        EXPECT_TRUE(document.IsLocked());
        EXPECT_TRUE(document.HasChanges());
        document.Commit();
        EXPECT_FALSE(document.HasChanges());
    }
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    // Only the permission bits are compared: the written file must be readable by everyone and
    // writable only by its owner.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    Document again(path_.string());
    EXPECT_EQ(again.Read("tags")["eth0"][0], "Management");
    // The written document carries a top-level version of 1 beside its sections.
    EXPECT_EQ(nlohmann::json::parse(Slurp(path_))["version"], 1);

    // Forgotten changes are not written.
    again.Write("tags")["eth1"] = {"Storage"};
    // Discard drops the pending change, so the following Commit must leave eth1 out of the file.
    again.Discard();
    again.Commit();
    EXPECT_EQ(Slurp(path_).find("eth1"), std::string::npos);
}

TEST_F(LinuxDocument, ADamagedDocumentIsRefusedNamingItAndKeptByteForByte) {
    fs::create_directories(path_.parent_path());
    // Four damaged forms: JSON cut off in the middle, an array instead of an object, an object
    // without a version, and an unknown version.
    for (const std::string damaged :
         {"{\"version\":1, \"tags\": [", "[1,2]", "{\"tags\":{}}", "{\"version\":7}"}) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << damaged;
        Document document(path_.string());
        std::string refusal = Refusal([&] { document.Read("tags"); });
        // rfind at position 0 checks that the refusal starts with the document's name; the whole
        // refusal is printed if it does not.
        EXPECT_EQ(refusal.rfind("Linux host document " + path_.string() + ": ", 0), 0u) << refusal;
        // Taking a section for writing is refused as well, not only reading it.
        EXPECT_EQ(Refusal([&] { document.Write("tags")["x"] = 1; }).empty(), false);
        // A refused document stays exactly as it was on disk.
        EXPECT_EQ(Slurp(path_), damaged);
    }
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << "{\"version\":1,\"tags\":{}}";
    Document document(path_.string());
    // Refuse throws a refusal that names the document and the section in front of the given text.
    EXPECT_EQ(Refusal([&] { document.Refuse("tags", "'eth0' is not a list"); }),
              "Linux host document " + path_.string() + ": tags: 'eth0' is not a list");
}

TEST(HostFiles, AWholeFileIsReadUpToItsLimitAndAFailedReadIsTold) {
    const fs::path dir = fs::temp_directory_path() / ("hadro-files-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string big(200000, 'x');  // more than one read
    std::ofstream(dir / "big", std::ios::binary) << big;
    std::string text = "kept:";
    // ReadToEnd takes an open descriptor, appends to what the string already holds and returns 0
    // on success.
    EXPECT_EQ(TknCtl::Linux::Kernel::ReadToEnd(open((dir / "big").c_str(), O_RDONLY), text), 0);
    EXPECT_EQ(text, "kept:" + big);
    text.clear();
    // With a limit of 100000, the 200000-byte file gives EFBIG instead of its content.
    EXPECT_EQ(TknCtl::Linux::Kernel::ReadToEnd(open((dir / "big").c_str(), O_RDONLY), text, 100000), EFBIG);
    // Opening a directory read-only succeeds on Linux; reading from it then fails with EISDIR.
    EXPECT_EQ(TknCtl::Linux::Kernel::ReadToEnd(open(dir.c_str(), O_RDONLY), text), EISDIR);

    // resolv.conf past any sensible size is refused, not read into memory whole.
    std::ofstream(dir / "resolv.conf", std::ios::binary) << std::string((1u << 20) + 1, '#');
    // The file is one byte over 1 MiB and must be refused with this exact message.
    try {
        TknCtl::Linux::Kernel::ReadResolvConf((dir / "resolv.conf").string());
        // Reached only if the oversized file was read without a refusal.
        ADD_FAILURE() << "read";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read " + (dir / "resolv.conf").string() +
                                             ": larger than a resolver configuration can be");
    }
    fs::remove_all(dir);
}

TEST(HostFiles, AReplacementIsWholeWithItsModeOrLeavesEverythingAsItWas) {
    using TknCtl::Linux::Kernel::ReplaceFile;
    using Step = TknCtl::Linux::Kernel::WriteFailure::Step;
    const fs::path dir = fs::temp_directory_path() / ("hadro-replace-" + std::to_string(getpid()));
    fs::create_directories(dir / "taken");
    const std::string file = (dir / "file").string(), temp = (dir / ".file.tmp").string();
    // The umask of 0077 would remove the group and other bits from a newly created file, so
    // getting 0644 shows that ReplaceFile sets the mode itself. A false result means success.
    const mode_t mask = umask(0077);
    EXPECT_FALSE(ReplaceFile(file, temp, "new\n", 0644));
    // Restores the umask of the test process for the later steps.
    umask(mask);
    EXPECT_EQ(Slurp(file), "new\n");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    // A file cannot be renamed over a directory, so the failure is reported at the rename step,
    // and the temporary file written before it is removed.
    auto failed = ReplaceFile((dir / "taken").string(), temp, "x", 0644);  // a directory is not replaced
    EXPECT_EQ(failed.step, Step::kRename);
    EXPECT_STREQ(failed.StepText(), "rename failed");
    EXPECT_FALSE(fs::exists(temp));
    // Here the parent directory does not exist, so the temporary file cannot even be opened. The
    // file replaced earlier is left untouched.
    failed = ReplaceFile((dir / "none" / "file").string(), (dir / "none" / ".tmp").string(), "x", 0644);
    EXPECT_EQ(failed.step, Step::kOpen);
    EXPECT_EQ(failed.error, ENOENT);
    EXPECT_EQ(Slurp(file), "new\n");
    fs::remove_all(dir);
}

}  // namespace
