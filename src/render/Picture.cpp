// PNG in and out of pictures, on libpng's simplified interface.
#include "render/Picture.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace render {

// Converts between RGBA pixel buffers and PNG data, in memory and on disk. WritePng encodes
// through EncodePng before it touches the disk, and ReadPng loads the whole file and hands the
// bytes to DecodePng. Failures come back as an empty result, nullopt or false, with a reason in
// `error` when the caller passed one. Pixel access is bounds-checked: reading outside the picture
// gives transparent black, and writing there does nothing.
Pixel Picture::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  return {p[0], p[1], p[2], p[3]};
}

void Picture::set(int x, int y, Pixel v) {
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  // Rows are packed without padding, four bytes a pixel: in a picture 4 wide, pixel (1, 2) starts
  // at byte (2 * 4 + 1) * 4 = 36.
  uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
  p[0] = v.r, p[1] = v.g, p[2] = v.b, p[3] = v.a;
}

std::vector<uint8_t> EncodePng(const Picture& picture, std::string* error, PngEffort effort) {
  // libpng gets only a bare pointer and the dimensions, so a buffer of any other length has to be
  // refused before it reads past the end.
  if (picture.empty() || picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4) {
    if (error) *error = "empty picture";
    return {};
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  if (effort == PngEffort::Fast) image.flags = PNG_IMAGE_FLAG_FAST;
  png_alloc_size_t size = 0;
  // With no output buffer libpng only works out the size needed, which `size` then brings to the
  // second call.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.rgba.data(), 0, nullptr)) {
    if (error) *error = image.message;
    return {};
  }
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.rgba.data(), 0, nullptr)) {
    if (error) *error = image.message;
    return {};
  }
  // The second call sets `size` to the bytes really written, so any surplus is cut off.
  out.resize(size);
  return out;
}

std::optional<Picture> DecodePng(std::span<const uint8_t> bytes, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (bytes.empty() || !png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    if (error) *error = bytes.empty() ? "no bytes" : image.message;
    return std::nullopt;
  }
  // Pictures past this are no sprite a phone game ships; refuse before allocating.
  constexpr png_uint_32 kMaxSide = 16384;
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    // The header has been read but png_image_finish_read will not run, so the read state must be
    // released here.
    png_image_free(&image);
    if (error) *error = "picture too large";
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  // At the largest size allowed, 16384 x 16384, this takes 1 GiB.
  Picture picture(static_cast<int>(image.width), static_cast<int>(image.height));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    if (error) *error = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

bool WritePng(const Picture& picture, const std::string& path, std::string* error, PngEffort effort) {
  namespace fs = std::filesystem;
  std::vector<uint8_t> bytes = EncodePng(picture, error, effort);
  if (bytes.empty()) return false;
  std::error_code ec;
  const fs::path target(path);
  // An error here is not reported at once: without the folder the stream below fails to open, and
  // that is what returns false.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // The process id keeps two processes writing the same target off each other's temporary.
  const fs::path temp = target.string() + ".tmp" + std::to_string(::getpid());
  {
    // The inner block closes the stream before the rename, so the file is complete when it takes
    // the target's name.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      if (error) *error = "cannot write " + temp.string();
      return false;
    }
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    if (error) *error = "cannot replace " + path + ": " + ec.message();
    return false;
  }
  return true;
}

std::optional<Picture> ReadPng(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return std::nullopt;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodePng(bytes, error);
}

}  // namespace render
