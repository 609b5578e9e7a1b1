// zlib as the independent deflate of the compression tests.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace zuktest {

// Raw deflate made by zlib at a chosen window, memory level and level: a
// window larger than ours makes back-references the inflater must refuse.
inline std::string zlib_raw_deflate(const std::string& data, int window_bits, int mem_level, int level = 9) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, level, Z_DEFLATED, -window_bits, mem_level, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, uLong(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace zuktest
