/*
 * Tests three steps that lead from path names to files: taking a gist filename from a path,
 * forming the configuration path from HOME, and opening the files to read. The first is a plain
 * table, the second changes the process environment and so runs in a fixture that restores it, and
 * the third works on a real temporary folder.
 */
#include "command/command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/failure.h"

namespace pelko {
namespace {

// Each input holds one character per byte, so the bytes C3 AF arrive as two characters and must
// come out as the single U+00EF. A byte that is not UTF-8, such as FF, becomes U+FFFD.
TEST(GistFilename, IsTheDecodedPathAfterItsLastSlash) {
  const std::pair<std::string, Text> rows[] = {
      {"plan.md", U"plan.md"},
      {"docs/plan.md", U"plan.md"},
      {"/tmp/plan.md", U"plan.md"},
      {"./plan.md", U"plan.md"},
      {"a\\b.txt", U"a\\b.txt"},  // only "/" separates
      {"dir/ spaced .txt", U" spaced .txt"},
      {"caf\xC3\xA9/na\xC3\xAFve", U"na\u00EFve"},
      {"bad\xFF/x\xFFy", U"x\uFFFDy"},
  };
  for (const auto& [path, name] : rows) EXPECT_EQ(gistFilenameOf(textFromLatin1(path)), name);
}

// Keeps an unset HOME apart from an empty one, so that TearDown restores whichever it was.
class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    if (home) saved_ = home;
    hadHome_ = home != nullptr;
  }
  void TearDown() override {
    if (hadHome_) {
      setenv("HOME", saved_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  std::string saved_;
  bool hadHome_ = false;
};

TEST_F(HomeTest, ConfigFilePathJoinsHomeAsPlainStrings) {
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(configFilePath(), "/home/u/.pelkorc");
  setenv("HOME", "/home/u/", 1);
  EXPECT_EQ(configFilePath(), "/home/u//.pelkorc");
  setenv("HOME", "", 1);
  EXPECT_EQ(configFilePath(), "/.pelkorc");
  unsetenv("HOME");
  try {
    configFilePath();
    ADD_FAILURE() << "no failure without HOME";
  } catch (const IOFailure& f) {
    EXPECT_NE(std::string(f.what()).find("HOME"), std::string::npos) << f.what();
  }
}

TEST(ReadGistFiles, OpensEveryPathInOrderAndReadsOnlyWhenConsumed) {
  char dir[] = "/tmp/pelko-files-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string a = std::string(dir) + "/a.txt";
  // Five bytes over one read, so the reads below return kReadSize, then 5, then 0 at the end.
  std::ofstream(a) << std::string(FileContent::kReadSize + 5, 'x');
  std::vector<GistFile> files = readGistFiles({textFromLatin1(a), textFromLatin1(a)});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].gistFilename, U"a.txt");
  // Opened now, read later: removing the file does not take the bytes away.
  unlink(a.c_str());
  std::string buf(FileContent::kReadSize, '\0');
  EXPECT_EQ(files[0].gistContent->read(buf.data()), FileContent::kReadSize);
  EXPECT_EQ(files[0].gistContent->read(buf.data()), 5u);
  EXPECT_EQ(files[0].gistContent->read(buf.data()), 0u);
  // The same path given twice yields two independent readers: this one still starts at the first
  // byte.
  EXPECT_EQ(files[1].gistContent->read(buf.data()), FileContent::kReadSize);

  // A missing path fails naming the path as typed; a directory does not open.
  const std::string missing = std::string(dir) + "/missing";
  for (const std::string& bad : {missing, std::string(dir)}) {
    try {
      readGistFiles({textFromLatin1(bad)});
      ADD_FAILURE() << "opened " << bad;
    } catch (const IOFailure& f) {
      // rfind with position 0 matches only at the start, so this is a prefix test.
      EXPECT_EQ(std::string(f.what()).rfind(bad + ": ", 0), 0u) << f.what();
    }
  }
  rmdir(dir);
}

}  // namespace
}  // namespace pelko
