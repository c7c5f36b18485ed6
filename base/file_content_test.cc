/*
 * Checks the size hint against a real temporary file before, during and after reading it to the
 * end.
 */
#include "base/file_content.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace pelko {
namespace {

TEST(FileContent, SizeHintIsWhatIsLeftToRead) {
  // A writable array, because mkstemp replaces the X's in place.
  char path[] = "/tmp/pelko-content-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string bytes(100000, 'x');
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);

  const std::shared_ptr<FileContent> file = FileContent::open(path);
  EXPECT_EQ(file->sizeHint(), 100000u);
  std::string buf(FileContent::kReadSize, '\0');
  EXPECT_EQ(file->read(buf.data()), FileContent::kReadSize);
  // One full read leaves 100000 - 32760 = 67240 bytes.
  EXPECT_EQ(file->sizeHint(), 100000u - FileContent::kReadSize);
  while (file->read(buf.data()) > 0) {
  }
  // The descriptor is closed by now, so this 0 comes from the empty in-memory string.
  EXPECT_EQ(file->sizeHint(), 0u);
  unlink(path);
}

}  // namespace
}  // namespace pelko
