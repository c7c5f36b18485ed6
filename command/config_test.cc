/*
 * Checks the decoding, encoding and saving of the configuration, the last against real files. The
 * JSON tests work in memory; the others use the ConfigFile fixture, which gives each test its own
 * folder under /tmp and helpers that look at bytes, modes, inodes and folder entries. Cases that
 * need another user, a file-size limit or a system-call filter run in a forked child through
 * inChild, because such changes would otherwise stay in force for later tests. The child sends its
 * failure message back through a pipe, and the parent compares it. Some cases need root, as they
 * give files to a second user, and refusing unnamed files needs x86_64.
 */
#include "command/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "base/failure.h"
#include "base/json.h"
#include "command/credential_json.h"
#include "command/json_result.h"

namespace pelko {
namespace {

// "ok" or "error <message>" of decoding the text as a configuration.
std::string decodeOutcome(const std::string& text) {
  JSONResult<Config> r = decodeJSON(configFromJSON, text);
  return r.isSuccess() ? "ok" : "error " + r.error();
}

TEST(ConfigFromJSON, Messages) {
  struct Row {
    std::string input;
    std::string expected;
  };
  // An unclosed prefix: each row appends the member's value and the closing brace, so creds +
  // "[[]]}" is the text {"twitter_credential":[[]]}.
  const std::string creds = R"({"twitter_credential":)";
  const Row rows[] = {
      {"{}", "ok"},
      {"[]", "error mzero"},
      {R"([{"github_user":"x"}])", "error mzero"},
      {R"({"github_user":5})", "error when expecting a String, encountered Number instead"},
      {R"({"github_user":true})", "error when expecting a String, encountered Boolean instead"},
      {R"({"github_user":{}})", "error when expecting a String, encountered Object instead"},
      {R"({"github_user":[]})", "error when expecting a String, encountered Array instead"},
      {R"({"github_password":false})",
       "error when expecting a String, encountered Boolean instead"},
      {R"({"twitter_access_token":1})",
       "error when expecting a String, encountered Number instead"},
      {R"({"twitter_access_token_secret":[1]})",
       "error when expecting a String, encountered Array instead"},
      {R"({"github_user":null,"github_password":null,"twitter_credential":null})", "ok"},
      {R"({"Github_User":5,"github_user ":{},"other":[1]})", "ok"},  // other names are ignored
      // Members are examined in a fixed order, whatever their order in the text.
      {R"({"twitter_credential":"x","github_password":1})",
       "error when expecting a String, encountered Number instead"},
      {R"({"twitter_access_token_secret":true,"github_user":[]})",
       "error when expecting a String, encountered Array instead"},
      // The credential.
      {creds + "{}}", "error mzero"},
      {creds + R"("x"})", "error mzero"},
      {creds + "1}", "error mzero"},
      {creds + "true}", "error mzero"},
      {creds + "false}", "error mzero"},
      {creds + "[]}", "ok"},
      {creds + "[[]]}", "error cannot unpack array of length 0 into a pair"},
      {creds + R"([["a","b","c"]]})", "error cannot unpack array of length 3 into a pair"},
      {creds + "[null]}", "error when expecting a (a,b), encountered Null instead"},
      {creds + R"(["s"]})", "error when expecting a (a,b), encountered String instead"},
      {creds + "[{}]}", "error when expecting a (a,b), encountered Object instead"},
      {creds + "[7]}", "error when expecting a (a,b), encountered Number instead"},
      {creds + R"([["a",true]]})",
       "error when expecting a ByteString, encountered Boolean instead"},
      {creds + R"([[1,"b"]]})", "error when expecting a ByteString, encountered Number instead"},
      {creds + R"([["a",null]]})", "error when expecting a ByteString, encountered Null instead"},
      {creds + R"([["a",["b"]]]})", "error when expecting a ByteString, encountered Array instead"},
      // The first fault in order: elements in turn; kind, length, name, value.
      {creds + R"([["a","b"],[]]})", "error cannot unpack array of length 0 into a pair"},
      {creds + "[[],null]}", "error cannot unpack array of length 0 into a pair"},
      {creds + "[null,[]]}", "error when expecting a (a,b), encountered Null instead"},
      {creds + R"([[1,"b","c"]]})", "error cannot unpack array of length 3 into a pair"},
      {creds + "[[1,null]]}", "error when expecting a ByteString, encountered Number instead"},
      {creds + R"([[{},"v"],["a"]]})",
       "error when expecting a ByteString, encountered Object instead"},
      // A text member is converted before the credential.
      {R"({"twitter_credential":[[]],"github_user":1})",
       "error when expecting a String, encountered Number instead"},
  };
  // The input is streamed into the assertion because the loop would otherwise not tell which row
  // failed.
  for (const Row& r : rows) EXPECT_EQ(decodeOutcome(r.input), r.expected) << r.input;
}

TEST(ConfigFromJSON, Values) {
  JSONResult<Config> r = decodeJSON(configFromJSON, R"({
    "twitter_credential": [["oauth_token", "t"], ["", ""], ["oauth_token", "\u00e9"]],
    "github_user": "", "github_password": "p\u00c3\u00a9", "twitter_access_token": null,
    "twitter_access_token_secret": "s"})");
  ASSERT_TRUE(r.isSuccess()) << r.error();
  // twitterAccessToken is left unset on purpose: null in the input must compare equal to absent,
  // whereas the empty github_user must be present. The credential keeps its empty pair and its
  // repeated name, in order.
  Config want;
  want.githubUser = U"";
  want.githubPassword = U"p\u00C3\u00A9";
  want.twitterAccessTokenSecret = U"s";
  want.twitterCredential =
      Credential{{{"oauth_token", "t"}, {"", ""}, {"oauth_token", "\xC3\xA9"}}};
  EXPECT_EQ(r.value(), want);
}

TEST(CredentialToJSON, StrictUtf8) {
  EXPECT_EQ(json::write(credentialToJSON(Credential{})), "[]");
  EXPECT_EQ(json::write(credentialToJSON(Credential{{{"a", "\xC3\xA9"}, {"a", ""}}})),
            "[[\"a\",\"\xC3\xA9\"],[\"a\",\"\"]]");
  try {
    // C3 opens a two-byte sequence and "(" cannot continue it, so the message names byte 28, where
    // decoding broke off, and not C3. The valid first pair shows that later pairs are checked too.
    credentialToJSON(Credential{{{"ok", "fine"}, {"name", "x\xC3(y"}}});
    FAIL() << "no failure";
  } catch (const IOFailure&) {
    // An IOFailure is also a Failure, so its handler has to stand first; after the other one it
    // would not be reached and the wrong kind of error would pass.
    FAIL() << "an IOFailure";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "Cannot decode byte '\\x28': not a valid UTF-8 stream");
  }
}

// A folder of its own for each test, removed afterwards.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated letters over the X's, so this must be a writable array and not
    // a pointer to a literal.
    char name[] = "/tmp/pelko-config-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    path = dir + "/.pelkorc";
  }
  void TearDown() override {
    // A test that stops early can leave the folder at mode 0555, in which an ordinary user cannot
    // delete entries, so the owner's rights come back before the removal.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir);
  }

  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void put(const std::string& file, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(file, std::ios::binary) << bytes;
    // The stream creates a new file with a mode cut by the umask and leaves an existing file's
    // mode alone, so the wanted mode is set explicitly afterwards. A failed ASSERT here leaves
    // put, not the calling test.
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
  }
  static mode_t modeOf(const std::string& file) {
    struct stat st;
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
    // stat follows links, so for a link this is the mode of its target.
    return st.st_mode & 07777;
  }
  // Tells the two ways of saving apart: a file renamed into place brings its own inode, while a
  // rewrite in place keeps the old one.
  static ino_t inodeOf(const std::string& file) {
    struct stat st;
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    return st.st_ino;
  }
  // Comparing the complete set of names is how the tests notice a leftover ".pelkorc-" file, whose
  // random ending they could not predict. The iterator itself skips "." and "..".
  static std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  // Runs body in a child process after setup; returns the child's failure
  // message, or "no failure".
  static std::string inChild(const std::function<void()>& setup,
                             const std::function<void()>& body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string message = "no failure";
      // Runs outside the try block: a setup step that fails leaves through _exit with its own
      // code, 3 for changing the user and 4 for the filter, and the parent prints that status.
      setup();
      try {
        body();
      } catch (const Failure& e) {
        message = e.what();
      }
      if (write(fds[1], message.data(), message.size()) < 0) _exit(2);
      // _exit and not exit: the child is a copy of the test process and must not run its exit
      // handlers or flush its buffered output a second time.
      _exit(0);
    }
    // The parent has to give up its own write end, or the read loop below would never see the end
    // of the pipe and would hang.
    close(fds[1]);
    std::string message;
    char buf[256];
    // Reads to the end before waiting for the child; the other order could deadlock if a message
    // filled the pipe.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails here too, which an empty or partial message alone would not
    // make clear.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return message;
  }

  std::string dir;
  std::string path;
};

void asNobody() {
  // The group goes first, because after setuid the process is no longer root and may not change
  // its group.
  if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
}

// Makes the filesystems look, to this process, as if they had no unnamed files:
// opening with O_TMPFILE fails with EOPNOTSUPP. The filter is for x86_64.
constexpr bool kCanRefuseUnnamedFiles =
#if defined(__x86_64__)
    true;
#else
    false;
#endif
void refuseUnnamedFiles() {
#if defined(__x86_64__)
  // O_TMPFILE contains the O_DIRECTORY bit. Testing for it as well would refuse ordinary folder
  // opens, such as the one replaceFile makes to sync the folder after the rename.
  constexpr uint32_t kUnnamed = O_TMPFILE & ~O_DIRECTORY;
  // The last two numbers of a jump say how many instructions to skip when the test holds and when
  // it does not. A matching architecture skips one, past the first ALLOW; a call other than openat
  // skips three, to the final ALLOW; an openat without the unnamed-file bit skips one, past the
  // error. Adding or removing an instruction means counting these again.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // flags, low half
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamed, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{sizeof filter / sizeof filter[0], filter};
  // Without the no-new-privileges flag the kernel lets only a privileged process install a filter.
  // The filter cannot be taken off again, so this function belongs in a child.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    _exit(4);
  }
#else
  _exit(4);
#endif
}

Config configFromText(const std::string& text) {
  JSONResult<Config> r = decodeJSON(configFromJSON, text);
  EXPECT_TRUE(r.isSuccess()) << text;
  // ASSERT macros need a function that returns void, so a text that does not decode is recorded as
  // a failure and an empty configuration is returned in place of reading an absent value.
  return r.isSuccess() ? r.value() : Config{};
}

// The values differ from one another, so that two members swapped in writing or reading would
// show.
Config fullConfig() {
  Config c;
  c.githubUser = U"me";
  c.githubPassword = U"secret";
  c.twitterAccessToken = U"tok";
  c.twitterAccessTokenSecret = U"toksecret";
  c.twitterCredential = Credential{{{"oauth_token", "a"}, {"oauth_token_secret", "b"}}};
  return c;
}

TEST_F(ConfigFile, WrittenBytes) {
  struct Row {
    Config config;
    std::string written;
  };
  Config user;
  user.githubUser = U"me";
  Config emptyText;
  emptyText.githubPassword = U"";
  Config escapes;
  escapes.githubUser = U"\"\\\n\r\t\u0001\u001f/\u007f\u00e9\U0001F600";
  Config surrogate;
  // Each lone surrogate has no UTF-8 form and comes out as EF BF BD, the encoding of U+FFFD. The
  // expected literal is split before the b, since b is a hex digit and would be taken into the
  // \xBD escape.
  surrogate.twitterAccessToken = std::u32string{U'a', 0xD800, U'b', 0xDFFF};
  Config latin1;
  // Each byte becomes a code point of its own, U+00C3 and U+00A9, and each of these takes two
  // bytes in UTF-8. The file thus holds C3 83 C2 A9, and reading it must give the same two code
  // points.
  latin1.githubUser = textFromLatin1("\xC3\xA9");  // the bytes C3 A9 from the command line
  Config emptyCredential;
  emptyCredential.twitterCredential = Credential{};
  const Row rows[] = {
      {emptyConfig, "{}"},
      {user, R"({"github_user":"me"})"},
      {emptyText, R"({"github_password":""})"},
      {fullConfig(),
       R"({"github_user":"me","github_password":"secret","twitter_access_token":"tok",)"
       R"("twitter_access_token_secret":"toksecret",)"
       R"("twitter_credential":[["oauth_token","a"],["oauth_token_secret","b"]]})"},
      {escapes,
       "{\"github_user\":\"\\\"\\\\\\n\\r\\t\\u0001\\u001f/\x7F\xC3\xA9\xF0\x9F\x98\x80\"}"},
      {surrogate,
       "{\"twitter_access_token\":\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\"}"},
      {latin1, "{\"github_user\":\"\xC3\x83\xC2\xA9\"}"},
      {emptyCredential, R"({"twitter_credential":[]})"},
  };
  // The rows share one path, so a short text saved after a long one, as the credential row's
  // successors are, also shows that nothing of the older text remains.
  for (const Row& r : rows) {
    writeConfig(r.config, path);
    EXPECT_EQ(contents(path), r.written);
  }
  // Reads what the last row left, so emptyCredential has to stay last. It comes back as a present
  // credential without pairs, not as an absent one.
  EXPECT_EQ(readConfig(path), emptyCredential);
  put(path, "{\"github_user\":\"\xC3\x83\xC2\xA9\"}");
  EXPECT_EQ(readConfig(path), latin1);
}

TEST_F(ConfigFile, RoundTrip) {
  Config odd;
  // The length is given because a plain literal would end at the embedded NUL and leave just "a".
  odd.githubUser = std::u32string(U"a\0b", 3);
  odd.githubPassword = U"\u00e9\u20ac\U0010FFFF \"\\\n\u001b\ufffe";
  odd.twitterAccessTokenSecret = U"";
  // The pair n, v occurs twice and the name n three times: a credential is an ordered list, and a
  // map in between would lose entries. The count 4 keeps the value's leading NUL byte.
  odd.twitterCredential = Credential{
      {{"n", "v"}, {"n", ""}, {"", "w"}, {"\xC3\xA9", std::string("\0\x1f\"\\", 4)}, {"n", "v"}}};
  for (const Config& c : {emptyConfig, fullConfig(), odd}) {
    writeConfig(c, path);
    EXPECT_EQ(readConfig(path), c);
  }
  // A member read as null or under another name is gone after the next save.
  put(path, R"({"github_user":null,"Github_Password":"x","other":1,"github_password":"p"})");
  writeConfig(readConfig(path), path);
  EXPECT_EQ(contents(path), R"({"github_password":"p"})");
}

TEST_F(ConfigFile, OwnerOnlyAfterSave) {
  writeConfig(fullConfig(), path);  // a new file
  EXPECT_EQ(modeOf(path), 0600);
  put(path, "{}", 0666);  // an old file with wider permissions
  writeConfig(fullConfig(), path);
  EXPECT_EQ(modeOf(path), 0600);
  // With a umask of 0 the system removes no bits from the mode a file is created with, so 0600
  // must come from the save itself. The umask belongs to the whole process and is put back at
  // once.
  const mode_t old = umask(0);
  writeConfig(emptyConfig, path);
  umask(old);
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(entries(dir), std::set<std::string>{".pelkorc"});
}

TEST_F(ConfigFile, SymbolicLinkStays) {
  ASSERT_EQ(mkdir((dir + "/real").c_str(), 0700), 0);
  put(dir + "/real/config", "{}", 0644);
  // A relative target counts from the link's own folder. Saving to path goes to the absolute
  // dir/link, then to real/config seen from dir, and ends at dir/real/config.
  ASSERT_EQ(symlink("real/config", (dir + "/link").c_str()), 0);  // relative
  ASSERT_EQ(symlink((dir + "/link").c_str(), path.c_str()), 0);   // a chain
  writeConfig(fullConfig(), path);
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link"));
  EXPECT_EQ(readConfig(dir + "/real/config"), fullConfig());
  EXPECT_EQ(modeOf(dir + "/real/config"), 0600);
  EXPECT_EQ(entries(dir), (std::set<std::string>{".pelkorc", "link", "real"}));
  // The new file is made in the folder of the target and not beside the link, so this folder needs
  // the check for leftovers as much as the outer one.
  EXPECT_EQ(entries(dir + "/real"), std::set<std::string>{"config"});

  // A link to a file not there yet makes that file: the folder's longest name
  // too, since the new file's name does not grow with it.
  const std::string longName(255, 'n');
  for (const std::string& name : {std::string("new"), longName}) {
    // Removes the link and not its target; in the first round there is nothing to remove, which is
    // not an error.
    std::filesystem::remove(dir + "/dangling");
    ASSERT_EQ(symlink(("real/" + name).c_str(), (dir + "/dangling").c_str()), 0);
    EXPECT_THROW(readConfig(dir + "/dangling"), IOFailure);
    writeConfig(emptyConfig, dir + "/dangling");
    EXPECT_EQ(contents(dir + "/real/" + name), "{}");
    writeConfig(fullConfig(), dir + "/dangling");  // and replaces it
    EXPECT_EQ(readConfig(dir + "/real/" + name), fullConfig());
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/dangling"));
  }
  EXPECT_EQ(entries(dir + "/real"), (std::set<std::string>{"config", "new", longName}));
}

// Whatever fails, the old file stays as it was and nothing else is left behind:
// with unnamed new files, and with named ones where the filesystem has none.
TEST_F(ConfigFile, FailedSaveLeavesOldFile) {
  const std::string old = R"({"github_user":"old"})";
  put(path, old, 0640);
  // Reused after each failure. It expects mode 0640, so a step that changes the mode has to
  // restore it before calling this.
  auto intact = [&] {
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(modeOf(path), 0640);
    EXPECT_EQ(entries(dir), std::set<std::string>{".pelkorc"});
  };

  Config badCredential = fullConfig();
  // FF occurs nowhere in valid UTF-8, so configToJSON throws while the text is being formed,
  // before replaceFile is called.
  badCredential.twitterCredential = Credential{{{"oauth_token", "\xFF"}}};
  try {
    writeConfig(badCredential, path);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "Cannot decode byte '\\xff': not a valid UTF-8 stream");
  }
  intact();

  // Where the filter is available this gives true and then false; elsewhere it gives true twice,
  // which repeats the unnamed case and never calls refuseUnnamedFiles.
  for (const bool unnamed : {true, !kCanRefuseUnnamedFiles}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    const std::function<void()> filesystem = unnamed ? [] {} : refuseUnnamedFiles;
    // A full disk: no byte may be written to any file.
    EXPECT_EQ(inChild(
                  [&] {
                    filesystem();
                    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with
                    // EFBIG, the "File too large" of the message. The limit concerns files and not
                    // pipes, so the child can still send its message.
                    signal(SIGXFSZ, SIG_IGN);
                    const rlimit none{0, 0};
                    setrlimit(RLIMIT_FSIZE, &none);
                  },
                  [&] { writeConfig(fullConfig(), path); }),
              path + ": hPutBuf: resource exhausted (File too large)");
    intact();

    // A file that may not be written, in a folder that cannot be written either
    // (root is made an ordinary user for it).
    ASSERT_EQ(chmod(path.c_str(), 0440), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    EXPECT_EQ(inChild(
                  [&] {
                    filesystem();
                    // Root passes over permission bits, so the save would succeed despite modes
                    // 0440 and 0555. The ids are changed in the child, which leaves the test
                    // process able to restore the modes.
                    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
                  },
                  [&] { writeConfig(fullConfig(), path); }),
              path + ": openBinaryFile: permission denied (Permission denied)");
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    // Checked before the next line puts 0640 back, as intact could not tell whether the failed
    // save had altered 0440.
    EXPECT_EQ(modeOf(path), 0440);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    intact();
  }
}

TEST_F(ConfigFile, SavesWithoutUnnamedFiles) {
  if (!kCanRefuseUnnamedFiles) GTEST_SKIP() << "the seccomp filter is for x86_64";
  put(path, "{}", 0644);
  EXPECT_EQ(
      inChild(refuseUnnamedFiles,
              [&] {
                // The filesystem as the save sees it.
                if (open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600) >= 0 || errno != EOPNOTSUPP) {
                  // Thrown as a Failure because inChild passes on just such messages; a failed
                  // test assertion in the child would not count in the parent. Without this check
                  // a filter that did not work would let the test pass by the ordinary path.
                  throw Failure("unnamed files are still possible");
                }
                writeConfig(fullConfig(), path);
              }),
      "no failure");
  EXPECT_EQ(readConfig(path), fullConfig());
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(entries(dir), std::set<std::string>{".pelkorc"});
}

// Where replacing the file would break what the user set up, the file itself
// is rewritten; where its mode refuses writing, it is not replaced either.
TEST_F(ConfigFile, RewrittenInPlace) {
  put(path, "{}", 0644);
  // The second name raises the link count to 2, which makes replaceFile rewrite the file. A rename
  // would leave "other" with the old contents.
  ASSERT_EQ(link(path.c_str(), (dir + "/other").c_str()), 0);
  const ino_t inode = inodeOf(path);
  writeConfig(fullConfig(), path);
  for (const std::string& name : {path, dir + "/other"}) {
    EXPECT_EQ(readConfig(name), fullConfig());
    EXPECT_EQ(modeOf(name), 0600);
    EXPECT_EQ(inodeOf(name), inode);
  }
  EXPECT_EQ(entries(dir), (std::set<std::string>{".pelkorc", "other"}));
  // Brings the link count back to 1, so that the next save reaches the refused folder and is not
  // rewritten merely for its second name.
  std::filesystem::remove(dir + "/other");

  if (geteuid() != 0) GTEST_SKIP() << "not root: no second user to save as";
  // A folder that refuses a new file, and the user's own writable file in it.
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  EXPECT_EQ(inChild(asNobody, [&] { writeConfig(emptyConfig, path); }), "no failure");
  EXPECT_EQ(contents(path), "{}");
  EXPECT_EQ(modeOf(path), 0600);
  // The unchanged inode shows that the file was rewritten, as the folder did not admit a new one.
  EXPECT_EQ(inodeOf(path), inode);

  // A file that may be read but not written, in a folder that takes new files.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  // A rename needs write permission on the folder and not on the file, so it would succeed here.
  // The refusal comes from replaceFile first opening the old file for writing.
  EXPECT_EQ(inChild(asNobody, [&] { writeConfig(fullConfig(), path); }),
            path + ": openBinaryFile: permission denied (Permission denied)");
  EXPECT_EQ(contents(path), "{}");
  EXPECT_EQ(modeOf(path), 0444);
  EXPECT_EQ(entries(dir), std::set<std::string>{".pelkorc"});
}

// A link in a sticky folder that everybody may write is followed only when the
// user or the folder's owner owns it; a refused link is a file that cannot be
// read, and neither it nor its target is written.
TEST_F(ConfigFile, ProtectedLinks) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: links cannot be given to another user";
  const std::string shared = dir + "/shared";
  const std::string link = shared + "/.pelkorc";
  const std::string target = dir + "/target";
  const std::string old = R"({"github_user":"old"})";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  // The test runs as user 0, so a linkOwner of 0 is the user's own link and 65534 stands for
  // somebody else.
  struct Row {
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  };
  const Row rows[] = {
      {01777, 0, 65534, false},     // another user's link in a shared folder
      {01777, 65534, 65534, true},  // the folder owner's link
      {01777, 65534, 0, true},      // the user's own link
      {00777, 0, 65534, true},      // a folder that is not sticky
      {01775, 0, 65534, true},      // a folder that not everybody may write
  };
  for (const Row& r : rows) {
    // The mode is printed in decimal: 01777 appears as 1023, 00777 as 511 and 01775 as 1021.
    SCOPED_TRACE(std::to_string(r.folderMode) + " " + std::to_string(r.folderOwner) + " " +
                 std::to_string(r.linkOwner));
    put(target, old, 0644);
    std::filesystem::remove(link);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and change the target,
    // leaving the link with root.
    ASSERT_EQ(lchown(link.c_str(), r.linkOwner, r.linkOwner), 0);
    ASSERT_EQ(chown(shared.c_str(), r.folderOwner, r.folderOwner), 0);
    ASSERT_EQ(chmod(shared.c_str(), r.folderMode), 0);
    const std::string refused = link + ": openBinaryFile: permission denied (Permission denied)";
    // The read comes first because it expects the old contents, which the save then replaces. Each
    // step has its own try, so a refused read does not keep the save from being tested.
    for (const auto& step : std::vector<std::function<void()>>{
             [&] { EXPECT_EQ(readConfig(link), configFromText(old)); },
             [&] { writeConfig(fullConfig(), link); }}) {
      try {
        step();
        // Reached when the step did not throw, so a row whose link should be refused fails here;
        // the handler below catches the opposite mistake.
        EXPECT_TRUE(r.followed) << "no failure";
      } catch (const IOFailure& e) {
        EXPECT_FALSE(r.followed) << e.what();
        EXPECT_EQ(e.what(), refused);
      }
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Looks at the target directly and not through the link, to show that a refused save left it
    // alone.
    EXPECT_EQ(contents(target), r.followed ? json::write(configToJSON(fullConfig())) : old);
    EXPECT_EQ(entries(shared), std::set<std::string>{".pelkorc"});
  }
}

// What is not a regular file is never replaced, nor opened for writing.
TEST_F(ConfigFile, SaveFailuresNameThePath) {
  const std::string folder = dir + "/folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string fifo = dir + "/fifo";
  // Opening a pipe without a reader for writing can block, so the test would hang if the save
  // opened it plainly before looking at its type.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", (dir + "/device").c_str()), 0);
  // The link names itself, so each hop leads back to it; followLinks follows 40 of them and then
  // raises ELOOP.
  ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
  const std::string missing = dir + "/missing/.pelkorc";
  struct Row {
    std::string path;
    std::string message;
  };
  // The messages carry the path as the caller gave it: the device row names the link in the test
  // folder and not /dev/null behind it.
  const Row rows[] = {
      {missing, missing + ": openBinaryFile: does not exist (No such file or directory)"},
      {folder, folder + ": openBinaryFile: inappropriate type (Is a directory)"},
      {fifo, fifo + ": openBinaryFile: inappropriate type (not a regular file)"},
      {dir + "/device", dir + "/device: openBinaryFile: inappropriate type (not a regular file)"},
      {dir + "/loop", dir + "/loop: openBinaryFile: failed (Too many levels of symbolic links)"},
  };
  for (const Row& r : rows) {
    try {
      writeConfig(emptyConfig, r.path);
      ADD_FAILURE() << "no failure: " << r.path;
    } catch (const IOFailure& e) {
      EXPECT_EQ(e.what(), r.message);
    }
  }
  // Even the failed saves must not create anything, neither the missing folder nor a temporary
  // file.
  EXPECT_EQ(entries(dir), (std::set<std::string>{"folder", "fifo", "device", "loop"}));
  EXPECT_TRUE(entries(folder).empty());
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(ConfigFile, ReadFailures) {
  struct Row {
    std::string bytes;  // the file's contents, or "<folder>", "<fifo>", "<device>", "<loop>"
    // True when an IOFailure is expected, false for a plain decoding Failure; the two handlers
    // below check the distinction.
    bool io;
    std::string message;
  };
  // The last row must remain a file that does not decode, since the check after the loop looks at
  // what that row left at path.
  const Row rows[] = {
      {"<folder>", true, path + ": openBinaryFile: inappropriate type (Is a directory)"},
      // Neither blocks: a named pipe without a writer, a device.
      {"<fifo>", true, path + ": openBinaryFile: inappropriate type (not a regular file)"},
      {"<device>", true, path + ": openBinaryFile: inappropriate type (not a regular file)"},
      {"<loop>", true, path + ": openBinaryFile: failed (Too many levels of symbolic links)"},
      {"", false, "JSON is too short"},
      {" \n\t", false, "JSON is too short"},
      {"[]", false, "mzero"},
      {"[1,2]", false, "mzero"},
      {"{\"github_user\" 1}", false, "Failed reading: satisfyWith"},
      {"github_user", false, "Failed reading: satisfy"},
      {"{\"github_user\":1}", false, "when expecting a String, encountered Number instead"},
      {"{\"github_user\":\"\xC3\"}", false, "Cannot decode byte '\\xc3': not a valid UTF-8 stream"},
  };
  for (const Row& r : rows) {
    // The previous row may have left a folder, a pipe or a link. For a link just the link goes, so
    // the device behind it is not touched.
    std::filesystem::remove_all(path);
    if (r.bytes == "<folder>") {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else if (r.bytes == "<fifo>") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (r.bytes == "<device>") {
      // Reading /dev/zero never reaches an end, so the refusal has to come before the first read.
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    } else if (r.bytes == "<loop>") {
      ASSERT_EQ(symlink(".pelkorc", path.c_str()), 0);
    } else {
      put(path, r.bytes);
    }
    try {
      readConfig(path);
      ADD_FAILURE() << "no failure: " << r.bytes;
    } catch (const IOFailure& e) {
      EXPECT_TRUE(r.io) << "an IOFailure: " << e.what();
      EXPECT_EQ(e.what(), r.message);
    } catch (const Failure& e) {
      EXPECT_FALSE(r.io) << "not an IOFailure: " << e.what();
      EXPECT_EQ(e.what(), r.message);
    }
  }
  // A file that does not decode is left as it was.
  EXPECT_EQ(contents(path), "{\"github_user\":\"\xC3\"}");
  // No file is the I/O failure of its absence, which loading passes over.
  std::filesystem::remove(path);
  // Asks for the narrower type: any other IOFailure would mean that a file is there but cannot be
  // read, and must not pass for a missing one.
  EXPECT_THROW(readConfig(path), NoSuchFile);
}

TEST_F(ConfigFile, ReadsLargeFile) {
  Config big;
  // Each of these characters takes two bytes in UTF-8, so the file holds a little over 400000
  // bytes, more than six of the 65536-byte buffers of readWholeFile, and has to be put together
  // from several reads.
  big.githubPassword = Text(200000, U'\u00e9');
  writeConfig(big, path);
  EXPECT_EQ(readConfig(path), big);
}

}  // namespace
}  // namespace pelko
