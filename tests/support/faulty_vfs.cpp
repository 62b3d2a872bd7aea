/*
 * Interposes on SQLite's default VFS so that chosen files misbehave while everything else reaches
 * the real one. Construction copies the default VFS, swaps in its own open function and registers
 * the copy as default. Each open compares the file name with the shared prefix and stores the
 * resulting fault in the file object, which the I/O methods then consult or ignore before
 * forwarding. A fault must therefore be set before the connection opens its files.
 */
#include "support/faulty_vfs.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

namespace kerbonix::testing {
namespace {

using Fault = FaultyVfs::Fault;

// One instance serves the whole process, because SQLite's callbacks are plain functions. The mutex
// guards `prefix` and `fault`; `real` and `vfs` are set at construction, before SQLite can call
// in.
struct State {
  std::mutex mutex;
  std::string prefix;
  Fault fault = Fault::kNone;
  sqlite3_vfs* real = nullptr;
  sqlite3_vfs vfs{};
};

State& state() {
  static State s;
  return s;
}

// The file SQLite sees; the real VFS's file lives right behind it.
struct FaultyFile {
  // Must stay the first member: SQLite's pointer to it is cast back to the whole FaultyFile.
  sqlite3_file base;
  Fault fault;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

FaultyFile* faulty(sqlite3_file* f) { return reinterpret_cast<FaultyFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return faulty(f)->real(); }

int x_close(sqlite3_file* f) {
  sqlite3_file* r = real(f);
  return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int x_read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  return real(f)->pMethods->xRead(real(f), buf, amount, offset);
}
int x_write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  // The fault was fixed at open, so a later set_fault leaves this file as it is. Reads, truncates
  // and syncs still go through.
  if (faulty(f)->fault == Fault::kDiskFull) return SQLITE_FULL;
  return real(f)->pMethods->xWrite(real(f), buf, amount, offset);
}
int x_truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int x_sync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int x_file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int x_lock(sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); }
int x_unlock(sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); }
int x_check_reserved_lock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int x_file_control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int x_sector_size(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int x_device_characteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int x_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file* f, int delete_flag) { return real(f)->pMethods->xShmUnmap(real(f), delete_flag); }
int x_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return real(f)->pMethods->xFetch(real(f), offset, amount, out);
}
int x_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) { return real(f)->pMethods->xUnfetch(real(f), offset, p); }

// Version 3 tells SQLite that the shared-memory and fetch methods exist. They forward
// unconditionally, so the real file's table must have them too.
const sqlite3_io_methods kMethods = {
    .iVersion = 3,
    .xClose = x_close,
    .xRead = x_read,
    .xWrite = x_write,
    .xTruncate = x_truncate,
    .xSync = x_sync,
    .xFileSize = x_file_size,
    .xLock = x_lock,
    .xUnlock = x_unlock,
    .xCheckReservedLock = x_check_reserved_lock,
    .xFileControl = x_file_control,
    .xSectorSize = x_sector_size,
    .xDeviceCharacteristics = x_device_characteristics,
    .xShmMap = x_shm_map,
    .xShmLock = x_shm_lock,
    .xShmBarrier = x_shm_barrier,
    .xShmUnmap = x_shm_unmap,
    .xFetch = x_fetch,
    .xUnfetch = x_unfetch,
};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  State& s = state();
  Fault fault = Fault::kNone;
  {
    std::lock_guard lock(s.mutex);
    // SQLite passes a null name for temporary files, which get no fault. An empty prefix matches
    // nothing rather than everything.
    if (name && !s.prefix.empty() && std::string_view(name).starts_with(s.prefix)) fault = s.fault;
  }
  auto* f = new (file) FaultyFile{};
  f->fault = fault;
  // Only the main database is downgraded; its journal and WAL open as asked. Read-write, create
  // and main-db flags, 0x106, become 0x101.
  if (fault == Fault::kReadOnly && (flags & SQLITE_OPEN_MAIN_DB)) {
    // What SQLite does itself when the file refuses to open for writing.
    flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
  }
  int rc = s.real->xOpen(s.real, name, f->real(), flags, out_flags);
  // SQLite closes a file whose method table is set, even after a failed open, so a null table is
  // passed on as null.
  f->base.pMethods = f->real()->pMethods ? &kMethods : nullptr;
  return rc;
}

}  // namespace

FaultyVfs::FaultyVfs() {
  State& s = state();
  s.real = sqlite3_vfs_find(nullptr);
  s.vfs = *s.real;
  s.vfs.zName = "kerbonix-faulty";
  // SQLite allocates this many bytes per file: a 16-byte FaultyFile before a 120-byte real file
  // needs 136.
  s.vfs.szOsFile = static_cast<int>(sizeof(FaultyFile)) + s.real->szOsFile;
  s.vfs.xOpen = x_open;
  s.vfs.pNext = nullptr;
  if (sqlite3_vfs_register(&s.vfs, /*makeDflt=*/1) != SQLITE_OK) std::abort();
}

FaultyVfs::~FaultyVfs() {
  State& s = state();
  sqlite3_vfs_unregister(&s.vfs);
  // Registering the real VFS again only makes it the default once more.
  sqlite3_vfs_register(s.real, /*makeDflt=*/1);
  std::lock_guard lock(s.mutex);
  s.prefix.clear();
  s.fault = Fault::kNone;
}

void FaultyVfs::set_fault(const std::filesystem::path& file, Fault fault) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Holds one path at a time: a second call replaces the first.
  s.prefix = file.string();
  s.fault = fault;
}

}  // namespace kerbonix::testing
