// tavrix-xls: reads the first worksheet of a legacy Excel workbook (.xls) with FreeXL, the
// bytes on standard input, the cells on standard output (format/sheet_wire.h).
//
// FreeXL is C code that parses what a remote server sent; a crafted workbook can overflow its
// buffers. It therefore runs here, in a short-lived process with tight resource limits, and
// not inside the program: whatever it does wrong ends this process, which the program reports
// as an unreadable workbook of the source that sent it.
#include <fcntl.h>
#include <freexl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "format/sheet_wire.h"

namespace {

namespace wire = tavrix::sheet_wire;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// Generous for a reply of at most 64 MB, which FreeXL holds in memory with its cells.
constexpr rlim_t MEMORY_BYTES = rlim_t{2} << 30;
constexpr rlim_t CPU_SECONDS = 10;

void limit(int resource, rlim_t value) {
  rlimit r{value, value};
  setrlimit(resource, &r);
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int unreadable(const std::string& reason) {
  write_all(1, reason);
  return wire::UNREADABLE;
}

template <typename T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_text(std::string& out, wire::Tag tag, const char* text) {
  std::string_view t = text ? text : "";
  put(out, tag);
  put(out, static_cast<uint32_t>(t.size()));
  out += t;
}

void put_cell(std::string& out, const FreeXL_CellValue& cell) {
  switch (cell.type) {
    case FREEXL_CELL_INT:
      put(out, wire::INTEGER);
      put(out, static_cast<int64_t>(cell.value.int_value));
      break;
    case FREEXL_CELL_DOUBLE:
      put(out, wire::REAL);
      put(out, cell.value.double_value);
      break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_TIME:
      put_text(out, wire::TEXT, cell.value.text_value);
      break;
    case FREEXL_CELL_DATE:
      put_text(out, wire::DATE, cell.value.text_value);
      break;
    case FREEXL_CELL_DATETIME:
      put_text(out, wire::DATETIME, cell.value.text_value);
      break;
    default:
      put(out, wire::BLANK);
  }
}

}  // namespace

int main() {
  limit(RLIMIT_CORE, 0);
  limit(RLIMIT_CPU, CPU_SECONDS);
  if (!SANITIZED) limit(RLIMIT_AS, MEMORY_BYTES);  // the sanitizer reserves terabytes

  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = read(0, buffer, sizeof buffer)) != 0;) {
    if (n < 0) return unreadable("无法读取 .xls 表格: 读取输入失败");
    bytes.append(buffer, static_cast<size_t>(n));
  }

  // FreeXL reads only from a path: a file in memory, gone with this process however it ends.
  int fd = memfd_create("workbook", MFD_CLOEXEC);
  if (fd < 0 || !write_all(fd, bytes)) return unreadable("无法读取 .xls 表格: 无法暂存");
  bytes.clear();
  bytes.shrink_to_fit();
  limit(RLIMIT_FSIZE, 0);
  limit(RLIMIT_NOFILE, 8);
  std::string path = "/proc/self/fd/" + std::to_string(fd);

  const void* xls = nullptr;
  int rc = freexl_open(path.c_str(), &xls);
  if (rc != FREEXL_OK) {
    return unreadable("无法读取 .xls 表格 (FreeXL 错误 " + std::to_string(rc) + ")");
  }
  if (freexl_select_active_worksheet(xls, 0) != FREEXL_OK) {
    return unreadable("无法读取 .xls 表格: 没有工作表");
  }
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(xls, &rows, &columns) != FREEXL_OK) {
    return unreadable("无法读取 .xls 表格的尺寸");
  }
  std::string out;
  put(out, static_cast<uint32_t>(rows));
  put(out, static_cast<uint32_t>(columns));
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell;
      if (freexl_get_cell_value(xls, r, c, &cell) != FREEXL_OK) cell.type = FREEXL_CELL_NULL;
      put_cell(out, cell);
    }
    // Written as it grows: the reader stops a sheet whose cells pass its bound.
    if (out.size() >= (1u << 20)) {
      if (!write_all(1, out)) return 1;
      out.clear();
    }
  }
  freexl_close(xls);
  return write_all(1, out) ? 0 : 1;
}
