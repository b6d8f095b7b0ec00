// ZIP archives written byte by byte, so that a test can make every record
// claim what it likes: ZIP64 sizes and offsets that no honest writer
// produces. Each member gets a local header, its data and a directory
// record, all with ZIP64 extras; the archive ends with ZIP64 end records.
#ifndef ZARVEL_TESTS_CRAFTED_ZIP_H_
#define ZARVEL_TESTS_CRAFTED_ZIP_H_

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace crafted_zip {

// Archive makes one pass over the members, appending each header and its data to one buffer and
// the matching directory record to another, then joins the two and adds the end records. Both
// records of a member are built from the same computed values, so a false claim appears in each
// place that carries it. The Put helpers write integers least significant byte first, and Deflate
// supplies the data of compressed members.
struct Member {
  std::string name;
  std::string content;
  bool deflate = true;
  uint16_t flag = 0;  // bit 0: encrypted
  // Claims; a value of all ones means "the truth".
  uint64_t declared_uncompressed = ~0ull;
  uint64_t declared_compressed = ~0ull;
  uint64_t declared_offset = ~0ull;
};

// Higher bits are dropped. Put32 and Put64 build on this order, so 0x04034b50 comes out as the
// bytes 50 4b 03 04, which is "PK\3\4".
inline void Put16(std::string* out, uint64_t v) {
  out->push_back(static_cast<char>(v & 0xff));
  out->push_back(static_cast<char>((v >> 8) & 0xff));
}
inline void Put32(std::string* out, uint64_t v) {
  Put16(out, v & 0xffff);
  Put16(out, (v >> 16) & 0xffff);
}
inline void Put64(std::string* out, uint64_t v) {
  Put32(out, v & 0xffffffffu);
  Put32(out, v >> 32);
}

// Raw deflate (no zlib header), as ZIP stores it.
inline std::string Deflate(const std::string& content) {
  z_stream stream = {};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9,
               Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the worst case, so a single Z_FINISH call can complete the stream;
  // the string is then cut to total_out.
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in =
      reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string Archive(const std::vector<Member>& members) {
  std::string bytes;
  std::string directory;
  for (const Member& member : members) {
    const std::string data =
        member.deflate ? Deflate(member.content) : member.content;
    // The checksum covers the uncompressed content and stays true whatever sizes are claimed.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(member.content.data()),
              static_cast<uInt>(member.content.size())));
    // Since all ones selects the real size, the largest false claim is 2^64 - 2.
    const uint64_t uncompressed = member.declared_uncompressed != ~0ull
                                      ? member.declared_uncompressed
                                      : member.content.size();
    const uint64_t compressed = member.declared_compressed != ~0ull
                                    ? member.declared_compressed
                                    : data.size();
    // Read before this member's header is appended, so the size so far is where that header will
    // start.
    const uint64_t offset = member.declared_offset != ~0ull
                                ? member.declared_offset
                                : bytes.size();
    const uint16_t method = member.deflate ? 8 : 0;

    Put32(&bytes, 0x04034b50);
    Put16(&bytes, 45);
    Put16(&bytes, member.flag);
    Put16(&bytes, method);
    Put16(&bytes, 0);  // time
    Put16(&bytes, 0x21);  // date
    Put32(&bytes, crc);
    // All ones in both 32-bit size fields sends a reader to the ZIP64 extra after the name.
    Put32(&bytes, 0xffffffffu);
    Put32(&bytes, 0xffffffffu);
    Put16(&bytes, member.name.size());
    // The extra takes 2 bytes of id, 2 of length and two 8-byte sizes: 20.
    Put16(&bytes, 20);
    bytes += member.name;
    Put16(&bytes, 1);
    Put16(&bytes, 16);
    Put64(&bytes, uncompressed);
    Put64(&bytes, compressed);
    bytes += data;

    Put32(&directory, 0x02014b50);
    Put16(&directory, 45);
    Put16(&directory, 45);
    Put16(&directory, member.flag);
    Put16(&directory, method);
    Put16(&directory, 0);
    Put16(&directory, 0x21);
    Put32(&directory, crc);
    Put32(&directory, 0xffffffffu);
    Put32(&directory, 0xffffffffu);
    Put16(&directory, member.name.size());
    // 28 rather than 20, because the directory's extra also carries the 8-byte offset.
    Put16(&directory, 28);
    Put16(&directory, 0);  // comment
    Put16(&directory, 0);  // disk
    Put16(&directory, 0);  // internal attributes
    Put32(&directory, 0);  // external attributes
    Put32(&directory, 0xffffffffu);
    directory += member.name;
    Put16(&directory, 1);
    Put16(&directory, 24);
    Put64(&directory, uncompressed);
    Put64(&directory, compressed);
    Put64(&directory, offset);
  }
  const uint64_t directory_offset = bytes.size();
  bytes += directory;
  const uint64_t end64 = bytes.size();
  Put32(&bytes, 0x06064b50);
  // Counts what follows this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
  Put64(&bytes, 44);
  Put16(&bytes, 45);
  Put16(&bytes, 45);
  Put32(&bytes, 0);
  Put32(&bytes, 0);
  Put64(&bytes, members.size());
  Put64(&bytes, members.size());
  Put64(&bytes, directory.size());
  Put64(&bytes, directory_offset);
  Put32(&bytes, 0x07064b50);
  Put32(&bytes, 0);
  // The locator points back to the start of the ZIP64 end record.
  Put64(&bytes, end64);
  Put32(&bytes, 1);
  Put32(&bytes, 0x06054b50);
  Put16(&bytes, 0);
  Put16(&bytes, 0);
  // Saturated counts, size and offset defer to the ZIP64 end record.
  Put16(&bytes, 0xffff);
  Put16(&bytes, 0xffff);
  Put32(&bytes, 0xffffffffu);
  Put32(&bytes, 0xffffffffu);
  Put16(&bytes, 0);
  return bytes;
}

}  // namespace crafted_zip

#endif  // ZARVEL_TESTS_CRAFTED_ZIP_H_
