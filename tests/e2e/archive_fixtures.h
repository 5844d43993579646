// Archives for the archive description tests, made at test time: with the
// Debian archivers (zip, arc, arj, jlha) where they are installed, and by
// hand for what no installed tool makes (ZOO archives, and ZIP archives with
// the hostile member names and symbolic links no honest tool writes).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace lumren::testing {

struct Member {
  std::string name;
  std::string data;      // the content, or the target of a symbolic link
  bool symlink = false;  // hand-built ZIP only
};

enum class ArchiveKind { kZip, kArc, kArj, kLzh, kZoo };

inline void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline uint32_t ZipCrc(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

inline uint16_t ArcCrc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// A ZIP archive of stored members with exactly the names given (the layout
// of the local headers, the central directory and its end record).
inline std::string StoredZip(const std::vector<Member>& members) {
  constexpr uint32_t kDosTime = 0, kDosDate = (46u << 9) | (12u << 5) | 21u;
  std::string out, central;
  for (const Member& m : members) {
    uint32_t offset = static_cast<uint32_t>(out.size());
    uint32_t crc = ZipCrc(m.data), size = static_cast<uint32_t>(m.data.size());
    PutLe(out, 0x04034b50, 4);
    PutLe(out, 10, 2);  // version needed
    PutLe(out, 0, 2);   // flags
    PutLe(out, 0, 2);   // stored
    PutLe(out, kDosTime, 2);
    PutLe(out, kDosDate, 2);
    PutLe(out, crc, 4);
    PutLe(out, size, 4);
    PutLe(out, size, 4);
    PutLe(out, static_cast<uint32_t>(m.name.size()), 2);
    PutLe(out, 0, 2);
    out += m.name + m.data;
    PutLe(central, 0x02014b50, 4);
    PutLe(central, (3u << 8) | 20u, 2);  // made by Unix
    PutLe(central, 10, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, kDosTime, 2);
    PutLe(central, kDosDate, 2);
    PutLe(central, crc, 4);
    PutLe(central, size, 4);
    PutLe(central, size, 4);
    PutLe(central, static_cast<uint32_t>(m.name.size()), 2);
    PutLe(central, 0, 2);  // extra
    PutLe(central, 0, 2);  // comment
    PutLe(central, 0, 2);  // disk
    PutLe(central, 0, 2);  // internal attributes
    PutLe(central, (m.symlink ? 0120777u : 0100644u) << 16, 4);
    PutLe(central, offset, 4);
    central += m.name;
  }
  uint32_t central_offset = static_cast<uint32_t>(out.size());
  out += central;
  PutLe(out, 0x06054b50, 4);
  PutLe(out, 0, 4);  // disk numbers
  PutLe(out, static_cast<uint32_t>(members.size()), 2);
  PutLe(out, static_cast<uint32_t>(members.size()), 2);
  PutLe(out, static_cast<uint32_t>(central.size()), 4);
  PutLe(out, central_offset, 4);
  PutLe(out, 0, 2);
  return out;
}

// A ZOO archive of stored members: the archive header (text, tag, offset of
// the first directory entry and its negation, version 1.0), then for each
// member a type-1 directory entry followed by its data, then an entry whose
// link to the next is 0, which ends the directory.
inline std::string StoredZoo(const std::vector<Member>& members) {
  constexpr uint32_t kTag = 0xFDC4A7DCu, kHeader = 34, kEntry = 51;
  std::string out = "ZOO 2.10 Archive.\x1a";
  out.resize(20, '\0');
  PutLe(out, kTag, 4);
  PutLe(out, kHeader, 4);
  PutLe(out, static_cast<uint32_t>(-static_cast<int32_t>(kHeader)), 4);
  out.push_back(1);
  out.push_back(0);
  auto entry = [&](const Member* m, uint32_t next, uint32_t data_at) {
    PutLe(out, kTag, 4);
    out.push_back(1);  // directory entry type
    out.push_back(0);  // stored
    PutLe(out, next, 4);
    PutLe(out, data_at, 4);
    PutLe(out, m ? (46u << 9) | (12u << 5) | 21u : 0, 2);  // date
    PutLe(out, m ? 10u << 11 : 0, 2);                      // time
    PutLe(out, m ? ArcCrc16(m->data) : 0, 2);
    uint32_t size = m ? static_cast<uint32_t>(m->data.size()) : 0;
    PutLe(out, size, 4);
    PutLe(out, size, 4);
    out.push_back(m ? 1 : 0);     // version needed
    out += std::string(3, '\0');  // minor version, deleted, structure
    PutLe(out, 0, 4);             // comment position
    PutLe(out, 0, 2);             // comment size
    std::string name = m ? m->name.substr(0, 12) : "";
    name.resize(13, '\0');
    out += name;
  };
  for (const Member& m : members) {
    uint32_t at = static_cast<uint32_t>(out.size());
    entry(&m, at + kEntry + static_cast<uint32_t>(m.data.size()), at + kEntry);
    out += m.data;
  }
  entry(nullptr, 0, 0);
  return out;
}

// The program that makes archives of `kind` ("" for ZOO, built here).
inline std::vector<std::string> MakerFor(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::kZip:
      return {"zip"};
    case ArchiveKind::kArc:
      return {"arc"};
    case ArchiveKind::kArj:
      return {"arj"};
    case ArchiveKind::kLzh:
      return {"jlha", "java"};
    case ArchiveKind::kZoo:
      return {};
  }
  return {};
}

// Why archives of `kind` cannot be made here, or "".
inline std::string CannotMake(ArchiveKind kind) {
  for (const std::string& program : MakerFor(kind))
    if (!HaveProgram(program)) return program + " is not installed";
  return "";
}

// Makes the archive `path` of `members` (plain names) with the Debian tool
// of its kind, or by hand for ZOO. "" on success, else what went wrong.
inline std::string MakeArchive(ArchiveKind kind, const std::string& path,
                               const std::vector<Member>& members) {
  if (kind == ArchiveKind::kZoo) {
    WriteFile(path, StoredZoo(members));
    return "";
  }
  if (std::string why = CannotMake(kind); !why.empty()) return why;
  TempDir stage;
  std::vector<std::string> args;
  switch (kind) {
    case ArchiveKind::kZip:
      args = {"zip", "-q", "-X", path};
      break;
    case ArchiveKind::kArc:
      args = {"arc", "a", path};
      break;
    case ArchiveKind::kArj:
      args = {"arj", "a", path};
      break;
    case ArchiveKind::kLzh:
      args = {"jlha", "a", path};
      break;
    case ArchiveKind::kZoo:
      break;
  }
  for (const Member& m : members) {
    WriteFile(stage / m.name, m.data);
    args.push_back(m.name);
  }
  RunOptions options;
  options.cwd = stage.path();
  RunResult made = RunCommand(args, options);
  if (made.exit_code != 0 || !Exists(path))
    return args[0] + " failed (" + std::to_string(made.exit_code) + "): " + made.output;
  return "";
}

}  // namespace lumren::testing
