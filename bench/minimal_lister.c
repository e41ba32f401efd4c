/* The least a lister of export names does as a whole process, the yardstick
 * for quarv-decls: map the file, walk the export name pointer table, and write
 * either the names (--list) or the default declarations (--decls) to standard
 * output through one buffer. It trusts the file (a fixture the build made) and
 * checks only what keeps it from crashing on it. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static char out[1 << 16];
static size_t used;

static void Flush(void) {
  size_t done = 0;
  while (done < used) {
    ssize_t n = write(STDOUT_FILENO, out + done, used - done);
    if (n <= 0) exit(1);
    done += (size_t)n;
  }
  used = 0;
}

static void Put(const char* bytes, size_t length) {
  while (length > 0) {
    if (used == sizeof out) Flush();
    size_t room = sizeof out - used;
    size_t n = length < room ? length : room;
    memcpy(out + used, bytes, n);
    used += n;
    bytes += n;
    length -= n;
  }
}

static uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

static uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, sizeof v);
  return v;
}

static const uint8_t* sectionTable;
static unsigned sectionCount;

static uint32_t RvaToOffset(uint32_t rva) {
  for (unsigned i = 0; i < sectionCount; ++i) {
    const uint8_t* s = sectionTable + 40 * i;
    uint32_t virtualAddress = Load32(s + 12), rawSize = Load32(s + 16);
    if (rva >= virtualAddress && rva - virtualAddress < rawSize) return rva - virtualAddress + Load32(s + 20);
  }
  fprintf(stderr, "minimal_lister: RVA 0x%x is in no section\n", rva);
  exit(2);
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "--list") != 0 && strcmp(argv[1], "--decls") != 0)) {
    fprintf(stderr, "usage: minimal_lister --list|--decls LIBRARY\n");
    return 2;
  }
  const int decls = strcmp(argv[1], "--decls") == 0;
  int fd = open(argv[2], O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return 1;
  const uint8_t* image = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (image == MAP_FAILED) return 1;

  const uint8_t* nt = image + Load32(image + 0x3C);
  const uint8_t* optional = nt + 24;
  sectionTable = optional + Load16(nt + 20);
  sectionCount = Load16(nt + 6);
  const uint8_t* directory = image + RvaToOffset(Load32(optional + 96));
  uint32_t count = Load32(directory + 24);
  const uint8_t* table = image + RvaToOffset(Load32(directory + 32));

  /* The declarations: the file part, and its base name as the prefix with
   * only its first letter in upper case. */
  const char* file = strrchr(argv[2], '/') ? strrchr(argv[2], '/') + 1 : argv[2];
  char prefix[256];
  size_t prefixLength = strlen(file);
  const char* dot = strrchr(file, '.');
  if (dot) prefixLength = (size_t)(dot - file);
  if (prefixLength >= sizeof prefix) prefixLength = sizeof prefix - 1;
  for (size_t i = 0; i < prefixLength; ++i) {
    unsigned char c = (unsigned char)file[i];
    if (i == 0 && ((c >= 'a' && c <= 'z') || c >= 0xE0)) c -= 0x20;
    if (i > 0 && ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))) c += 0x20;
    prefix[i] = (char)c;
  }
  if (decls) {
    Put(".lib \"", 6);
    Put(file, strlen(file));
    Put("\"\r\n", 3);
  }
  for (uint32_t k = 0; k < count; ++k) {
    const char* name = (const char*)image + RvaToOffset(Load32(table + 4 * k));
    size_t length = strlen(name);
    if (!decls) {
      Put(name, length);
      Put("\n", 1);
    } else if (length > 0) {
      Put(prefix, prefixLength);
      Put(name, length);
      Put("%(Int1%,Int2%):\"", 16);
      Put(name, length);
      Put("\"\r\n", 3);
    }
  }
  Flush();
  return 0;
}
