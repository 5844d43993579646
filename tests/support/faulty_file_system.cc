/*
 * Passes file operations on to real_, but first lets a test make chosen ones fail. Faults planned
 * by FailCall match an operation and a part of its path, and stay until ClearFaults. Read and
 * write faults instead attach to one descriptor when it is opened and strike after a number of
 * bytes. The open functions record each descriptor's path in open_, so that calls given only a
 * descriptor can be matched by path too.
 */
#include "support/faulty_file_system.h"

#include <algorithm>

namespace lumren::testing {

void FaultyFileSystem::InjectIoFault(Io kind, const std::string& pathPart, int64_t afterBytes,
                                     int code) {
  // Replaces an earlier plan of the same kind. The -1 means no descriptor yet: only a later open
  // can attach the plan, so set it before the file is opened.
  io_[static_cast<int>(kind)] = IoPlan{code, pathPart, -1, afterBytes};
}

void FaultyFileSystem::FailCall(Op op, const std::string& pathPart, int code) {
  calls_.push_back(CallPlan{op, pathPart, code});
}

void FaultyFileSystem::ClearFaults() {
  io_[0] = io_[1] = IoPlan{};
  calls_.clear();
}

int FaultyFileSystem::PlannedCode(Op op, const std::string& path) const {
  // The first matching plan in the order of the FailCall calls wins.
  for (const CallPlan& plan : calls_)
    if (plan.op == op && path.find(plan.pathPart) != std::string::npos) return plan.code;
  return 0;
}

std::string FaultyFileSystem::PathOf(int fd) const {
  for (const auto& [open_fd, path] : open_)
    if (open_fd == fd) return path;
  return {};
}

int FaultyFileSystem::Opened(const std::string& path, int code, int fd) {
  if (code != 0) return code;
  open_.emplace_back(fd, path);
  // A plan takes the first matching open and ignores later ones while attached; one descriptor can
  // carry both the read and the write plan.
  for (IoPlan& plan : io_)
    if (plan.code != 0 && plan.fd < 0 && path.find(plan.pathPart) != std::string::npos)
      plan.fd = fd;
  return 0;
}

// Charges the bytes asked for, not those really moved, and shortens *n to what is left. With 10
// bytes left, a request for 8 passes, the next for 8 is cut to 2, and the one after gets the code,
// as do later ones until the plan is cleared or replaced.
int FaultyFileSystem::IoFault(Io kind, int fd, size_t* n) {
  std::lock_guard<std::mutex> hold(ioLock_);
  IoPlan& plan = io_[static_cast<int>(kind)];
  if (plan.code == 0 || fd != plan.fd) return 0;
  if (plan.remaining <= 0) return plan.code;
  if (static_cast<int64_t>(*n) > plan.remaining) *n = static_cast<size_t>(plan.remaining);
  plan.remaining -= static_cast<int64_t>(*n);
  return 0;
}

int FaultyFileSystem::MakeDirectory(const std::string& path) {
  if (int code = PlannedCode(Op::kMakeDirectory, path)) return code;
  return real_.MakeDirectory(path);
}

int FaultyFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  // A plan may name either end of the rename; if both ends match, the larger code is returned.
  if (int code = std::max(PlannedCode(Op::kRename, from), PlannedCode(Op::kRename, to)))
    return code;
  return real_.RenameNoReplace(from, to);
}

int FaultyFileSystem::RenameReplace(const std::string& from, const std::string& to) {
  if (int code = std::max(PlannedCode(Op::kRename, from), PlannedCode(Op::kRename, to)))
    return code;
  return real_.RenameReplace(from, to);
}

int FaultyFileSystem::Link(const std::string& from, const std::string& to) {
  if (int code = std::max(PlannedCode(Op::kLink, from), PlannedCode(Op::kLink, to))) return code;
  return real_.Link(from, to);
}

int FaultyFileSystem::RemoveFile(const std::string& path) {
  if (int code = PlannedCode(Op::kRemove, path)) return code;
  return real_.RemoveFile(path);
}

int FaultyFileSystem::Open(const std::string& path, platform::OpenMode mode, int* fd) {
  // A planned failure returns before the real open, so nothing is opened and *fd stays as it was.
  if (int code = PlannedCode(Op::kOpen, path)) return code;
  int code = real_.Open(path, mode, fd);  // before *fd is read
  return Opened(path, code, *fd);
}

int FaultyFileSystem::OpenExact(const std::string& path, platform::OpenMode mode, int* fd) {
  if (int code = PlannedCode(Op::kOpen, path)) return code;
  int code = real_.OpenExact(path, mode, fd);  // before *fd is read
  return Opened(path, code, *fd);
}

int FaultyFileSystem::OpenRegularNoFollow(const std::string& path, int* fd) {
  if (int code = PlannedCode(Op::kOpen, path)) return code;
  int code = real_.OpenRegularNoFollow(path, fd);  // before *fd is read
  return Opened(path, code, *fd);
}

int FaultyFileSystem::OpenNoFollow(const std::string& path, platform::OpenMode mode, int* fd) {
  if (int code = PlannedCode(Op::kOpen, path)) return code;
  int code = real_.OpenNoFollow(path, mode, fd);  // before *fd is read
  return Opened(path, code, *fd);
}

int64_t FaultyFileSystem::Read(int fd, void* buf, size_t n) {
  // Errors go back as negative codes, since results from 0 up are byte counts.
  if (int code = IoFault(Io::kRead, fd, &n)) return -code;
  return real_.Read(fd, buf, n);
}

int64_t FaultyFileSystem::ReadAt(int fd, int64_t offset, void* buf, size_t n) {
  if (int code = IoFault(Io::kRead, fd, &n)) return -code;
  return real_.ReadAt(fd, offset, buf, n);
}

int FaultyFileSystem::WriteCounted(int fd, const void* buf, size_t n, size_t* written) {
  const char* p = static_cast<const char*>(buf);
  *written = 0;
  // IoFault may shorten a chunk, so the rest goes round again: 100 bytes with 30 left write 30,
  // then return the code with *written at 30.
  while (n > 0) {
    size_t chunk = n;
    if (int code = IoFault(Io::kWrite, fd, &chunk)) return code;
    size_t part = 0;
    int code = real_.WriteCounted(fd, p, chunk, &part);
    *written += part;
    if (code != 0) return code;
    p += chunk;
    n -= chunk;
  }
  return 0;
}

int FaultyFileSystem::WriteAt(int fd, int64_t offset, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    size_t chunk = n;
    if (int code = IoFault(Io::kWrite, fd, &chunk)) return code;
    if (int code = real_.WriteAt(fd, offset, p, chunk)) return code;
    p += chunk;
    // The offset moves with p, or the next chunk would overwrite this one.
    offset += static_cast<int64_t>(chunk);
    n -= chunk;
  }
  return 0;
}

int FaultyFileSystem::Truncate(int fd, int64_t size) {
  if (int code = PlannedCode(Op::kTruncate, PathOf(fd))) return code;
  return real_.Truncate(fd, size);
}

int FaultyFileSystem::Sync(int fd) {
  if (int code = PlannedCode(Op::kSync, PathOf(fd))) return code;
  return real_.Sync(fd);
}

int FaultyFileSystem::Close(int fd) {
  int planned = PlannedCode(Op::kClose, PathOf(fd));
  // The system may give this number to another file, which must not inherit the fault or the
  // recorded path.
  for (IoPlan& plan : io_)
    if (plan.fd == fd) plan = IoPlan{};
  open_.erase(std::remove_if(open_.begin(), open_.end(),
                             [fd](const auto& entry) { return entry.first == fd; }),
              open_.end());
  // The real close runs even when a failure is planned, so the descriptor does not leak; the
  // planned code then takes precedence.
  int code = real_.Close(fd);
  return planned != 0 ? planned : code;
}

}  // namespace lumren::testing
