#include "base/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file_ops.h"
#include "support/test_run.h"
#include "support/test_support.h"

namespace lumren {
namespace {

using testing::FaultyFileSystem;
using testing::ReadFile;
using testing::WriteFile;
using Lines = std::vector<std::string>;

Lines ReadAll(TextReader& reader) {
  Lines lines;
  std::string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  return lines;
}

class TextFileTest : public ::testing::Test {
 protected:
  std::string In(const std::string& name) const { return home_ / name; }

  testing::TempDir home_;
  testing::TestRun t{home_.path()};
};

TEST_F(TextFileTest, WritesCrLfAndReadsEveryLineEnd) {
  {
    Result<TextWriter> out = t.files.OpenTextWrite(In("t.txt"));
    ASSERT_TRUE(out.ok());
    out->WriteLine("one");
    out->Write("two");
    out->WriteLine("");
    EXPECT_TRUE(out->Close().ok());
    Result<TextWriter> lf = t.files.OpenTextWrite(In("lf.txt"));
    ASSERT_TRUE(lf.ok());
    lf->set_line_end(LineEnd::kLf);
    lf->WriteLine("one");
  }  // written at its close
  EXPECT_EQ(ReadFile(In("t.txt")), "one\r\ntwo\r\n");
  EXPECT_EQ(ReadFile(In("lf.txt")), "one\n");
  const std::string mixed = "a\r\nb\n\r\n" + std::string(256, 'L') + "\r\nlast";
  const Lines want = {"a", "b", "", std::string(255, 'L'), "last"};
  WriteFile(In("mixed.txt"), mixed);
  Result<TextReader> in = t.files.OpenTextRead(In("mixed.txt"));
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(ReadAll(*in), want);
  EXPECT_TRUE(in->AtEof());
  EXPECT_TRUE(in->status().ok());
  TextReader text = TextReader::FromString("MIXED.TXT", mixed);
  EXPECT_EQ(text.name(), "MIXED.TXT");
  EXPECT_FALSE(text.AtEof());
  EXPECT_EQ(ReadAll(text), want);
  EXPECT_TRUE(text.AtEof());
}

// A read only ever reads: a file read in part and then closed (or given
// up when its reader goes) keeps every byte and its time stamp.
TEST_F(TextFileTest, AReaderNeverWritesItsFile) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\r\n";
  ASSERT_GT(content.size(), 65536u * 2);  // more than one read buffer
  WriteFile(In("list.txt"), content);
  ASSERT_EQ(t.fs.SetFileTime(In("list.txt"), 1000000000), 0);
  std::string line;
  {
    Result<TextReader> closed = t.files.OpenTextRead(In("list.txt"));
    ASSERT_TRUE(closed.ok());
    ASSERT_TRUE(closed->ReadLine(&line));
    ASSERT_TRUE(closed->ReadLine(&line));
    EXPECT_EQ(line, "line 1");
    closed->Close();
    Result<TextReader> dropped = t.files.OpenTextRead(In("LIST.TXT"));
    ASSERT_TRUE(dropped.ok());
    for (int i = 0; i < 9000; ++i) ASSERT_TRUE(dropped->ReadLine(&line));
    EXPECT_EQ(line, "line 8999");
    TextReader moved = std::move(*dropped);
    ASSERT_TRUE(moved.ReadLine(&line));
    EXPECT_EQ(line, "line 9000");
  }
  EXPECT_EQ(ReadFile(In("list.txt")), content);
  struct stat st;
  ASSERT_EQ(stat(In("list.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
}

// A file ends where a read comes short once the size it had at its open
// is reached: a TIC costs one read. Every read after the file's bytes fails
// here, so a read past the end would show as an error.
TEST_F(TextFileTest, ReadsNothingPastTheEndOfAFile) {
  for (size_t n : {size_t{1}, size_t{300}, size_t{65535}, size_t{65537}, size_t{3 * 65536 + 5}}) {
    std::string content;
    for (size_t i = 0; content.size() < n; ++i) content += "line " + std::to_string(i) + "\r\n";
    content.resize(n);
    WriteFile(In("f.txt"), content);
    t.fs.InjectIoFault(FaultyFileSystem::Io::kRead, "/f.txt", static_cast<int64_t>(n),
                       platform::kDosReadError);
    Result<TextReader> in = t.files.OpenTextRead(In("f.txt"));
    ASSERT_TRUE(in.ok());
    std::string copy;
    in->CopyInto(&copy);
    Lines lines = ReadAll(*in);
    EXPECT_TRUE(in->status().ok()) << n << ": " << in->status().message();
    EXPECT_EQ(copy, content) << n;
    EXPECT_FALSE(lines.empty()) << n;
    t.fs.ClearFaults();
  }
}

// A file that grows after its open (a mailer still writing it) is read to
// its end, as far as it has come.
TEST_F(TextFileTest, AFileThatGrowsAfterItsOpenIsReadOn) {
  WriteFile(In("g.txt"), "a\r\n");
  Result<TextReader> in = t.files.OpenTextRead(In("g.txt"));
  ASSERT_TRUE(in.ok());
  WriteFile(In("g.txt"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(ReadAll(*in), (Lines{"a", "b", "c"}));
  EXPECT_TRUE(in->status().ok());
}

// A write that fails (a disk that fills up after a few bytes) takes back
// the part of the lines that reached the file, gives the file up and keeps
// its failure for every later Flush and Close.
TEST_F(TextFileTest, AFailedWriteTakesBackThePartialLineAndIsKept) {
  struct Row {
    int code;
    size_t line;  // bytes of the line written before the buffer is sent
    std::string message;
  } rows[] = {
      {101, 10, "Unable to write " + In("w.txt") + ".  Disk Write Error."},
      {150, 10, "Unable to write " + In("w.txt") + ".  Disk is Write-Protected."},
      {101, 70000, "Unable to write " + In("w.txt") + ".  Disk Write Error."},  // a full buffer
  };
  for (const Row& r : rows) {
    WriteFile(In("w.txt"), "kept\r\n");
    t.fs.InjectIoFault(FaultyFileSystem::Io::kWrite, "/w.txt", 3, r.code);
    Result<TextWriter> out = t.files.OpenTextAppend(In("w.txt"));
    ASSERT_TRUE(out.ok());
    out->WriteLine(std::string(r.line, 'x'));
    Status flushed = out->Flush();
    EXPECT_EQ(flushed.code(), r.code) << r.line;
    EXPECT_EQ(flushed.message(), r.message) << r.line;
    EXPECT_FALSE(out->is_open());
    EXPECT_EQ(ReadFile(In("w.txt")), "kept\r\n") << r.line;
    out->WriteLine("after");
    Status closed = out->Close();
    EXPECT_EQ(closed.code(), r.code);
    EXPECT_EQ(closed.message(), r.message);
    EXPECT_EQ(out->Sync().code(), r.code);
    EXPECT_EQ(ReadFile(In("w.txt")), "kept\r\n") << r.line;
  }
}

TEST_F(TextFileTest, ASyncThatFailsIsReported) {
  t.fs.FailCall(FaultyFileSystem::Op::kSync, "/s.txt", platform::kDosWriteError);
  Result<TextWriter> out = t.files.OpenTextWrite(In("s.txt"));
  ASSERT_TRUE(out.ok());
  out->WriteLine("entry");
  Status synced = out->Sync();
  EXPECT_EQ(synced.code(), platform::kDosWriteError);
  EXPECT_EQ(synced.message(), "Unable to write " + In("s.txt") + ".  Disk Write Error.");
  EXPECT_EQ(ReadFile(In("s.txt")), "entry\r\n");
}

// A read error ends the lines as the end of the file would; status() then
// tells it with its code. No line is delivered that the error cut short.
TEST_F(TextFileTest, AReadErrorEndsTheLinesAndIsTold) {
  struct Row {
    int64_t passed;  // bytes read before the error
    Lines lines;
  } rows[] = {
      {0, {}},
      {7, {"line1"}},   // the error falls on a line end
      {10, {"line1"}},  // the error falls inside "line2"
  };
  for (const Row& r : rows) {
    WriteFile(In("r.txt"), "line1\r\nline2\r\n");
    t.fs.InjectIoFault(FaultyFileSystem::Io::kRead, "/r.txt", r.passed, platform::kDosReadError);
    Result<TextReader> in = t.files.OpenTextRead(In("r.txt"));
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(ReadAll(*in), r.lines) << r.passed;
    EXPECT_TRUE(in->AtEof());
    EXPECT_EQ(in->status().code(), platform::kDosReadError) << r.passed;
    EXPECT_EQ(in->status().message(), "Unable to read " + In("r.txt") + ".  Disk Read Error.");
  }
}

TEST_F(TextFileTest, BinFilesReadAndWriteBytesAndRefuseWhenClosed) {
  {
    Result<BinFile> out = t.files.OpenBinWrite(In("b.bin"));
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out->Write("\x00\x01\x02\x03", 4).ok());
    EXPECT_EQ(out->Size(), 4);
    ASSERT_TRUE(out->SetTime(1000000000).ok());
    EXPECT_TRUE(out->Close().ok());
    EXPECT_EQ(out->Write("x", 1).code(), platform::kDosInvalidHandle);
    EXPECT_EQ(out->Read(nullptr, 0).code(), platform::kDosInvalidHandle);
    EXPECT_EQ(out->Size(), -1);
  }
  EXPECT_EQ(ReadFile(In("b.bin")), std::string("\x00\x01\x02\x03", 4));
  platform::DirEntry entry;
  ASSERT_EQ(t.fs.StatEntry(In("b.bin"), &entry), 0);
  EXPECT_EQ(entry.mtime, 1000000000);
  EXPECT_EQ(t.files.OpenBinExclusive(In("b.bin")).code(), platform::kDosAccessDenied);
  Result<BinFile> in = t.files.OpenBinRead(In("b.bin"));
  ASSERT_TRUE(in.ok());
  char buf[8];
  Result<size_t> at = in->ReadAt(2, buf, sizeof buf);
  ASSERT_TRUE(at.ok());
  EXPECT_EQ(std::string(buf, *at), "\x02\x03");
  Result<size_t> got = in->Read(buf, sizeof buf);  // ReadAt left the position alone
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(std::string(buf, *got), std::string("\x00\x01\x02\x03", 4));
}

}  // namespace
}  // namespace lumren
