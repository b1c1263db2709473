// ProtectedStorage: one file per key under the protected folder.
//
//   <folder>/key              32 random bytes, mode 0600, created once per installation
//   <folder>/<sha256>.bin     "VPS1" | nonce (12) | ciphertext | tag (16)
//
// The key name (with the magic) is the GCM additional data, so a sealed value
// copied over another key's file fails authentication instead of being read.
// A key file that group or others may access is refused: it may have been
// copied, so it is discarded together with the values it sealed, and the next
// write starts a new key. The stored token is then gone and the player signs
// in again, which is the safe outcome for a leaked key.
#include "engine/ProtectedStorage.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "engine/Application.h"
#include "engine/Bytes.h"
#include "engine/Log.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// These sizes define the file layout. The fixed parts add up to 4 + 12 + 16 = 32 bytes, so a
// sealed value of 5 bytes takes 37. Changing one makes existing files unreadable.
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr char kMagic[4] = {'V', 'P', 'S', '1'};

using Key = std::array<unsigned char, kKeySize>;

// Wipes the key from memory when it goes out of scope.
struct KeyGuard {
  Key key{};
  ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

// An empty folder stands for the default one. The mutex is held for the whole of each read, write
// or delete, so threads of this process do not interleave their file steps.
struct State {
  std::mutex mutex;
  std::string folder;
};

State& state() {
  static State s;
  return s;
}

// Resolved on each call instead of being stored, and expects the caller to hold the mutex.
std::string currentFolder(State& s) {
  return s.folder.empty() ? Application::persistentDataPath() + "/velmor-protected" : s.folder;
}

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

std::string errnoText(int err) { return std::strerror(err); }

// Hashing the name gives a file name of fixed length, so a key may contain slashes or be very long
// without affecting the path.
std::string entryFile(const std::string& folder, std::string_view key) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha256(), nullptr);
  return folder + "/" + HexLower(digest, size) + ".bin";
}

// A rename or unlink is only sure to survive a power loss once the folder itself is synced. This
// is best effort: the change is already visible, so a failure here is not reported.
void syncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Missing parents are created with ordinary permissions, and only the last folder gets mode 0700.
// One that already exists is accepted with the mode it has, provided it is a folder.
bool ensureFolder(const std::string& folder, std::string& why) {
  std::error_code ec;
  fs::path parent = fs::path(folder).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  std::string reason;
  if (ec) {
    reason = ec.message();
  } else if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    reason = errnoText(errno);
  } else if (!fs::is_directory(folder, ec)) {
    reason = "not a folder";
  } else {
    return true;
  }
  why = "cannot create the folder " + folder + " (" + reason + ")";
  return false;
}

// Writes a temporary file with mode 0600 beside `target` and syncs it; its path, or "" on failure.
std::string writeTemp(const std::string& target, const unsigned char* data, size_t size, std::string& why) {
  unsigned char salt[8];
  RAND_bytes(salt, sizeof salt);
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".tmp-%d-%02x%02x%02x%02x", static_cast<int>(::getpid()), salt[0], salt[1],
                salt[2], salt[3]);
  // Being in the same folder keeps the temporary file on the same filesystem, which the later
  // atomic rename needs.
  std::string tmp = target + suffix;
  // O_EXCL makes the open fail if the name already exists, so an existing file or link is never
  // written through.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = errnoText(errno);
    return "";
  }
  // The umask may only have narrowed the mode; make it exactly owner read/write.
  int err = 0;
  // The contents are synced before the caller renames the file. Otherwise a power loss could leave
  // the final name pointing at an empty or partial file.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, data, size, err) && ::fsync(fd) == 0;
  // Pick up errno now, before close can change it.
  if (!ok && err == 0) err = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    why = errnoText(err);
    ::unlink(tmp.c_str());
    return "";
  }
  return tmp;
}

// Refused and Failed lead to very different outcomes in loadKey: a refused key is deleted along
// with the stored values, while a failed read leaves everything in place and may work next time.
enum class KeyStatus { Ok, Missing, Refused, Failed };

// Fills `key` only on Ok; after any other status its contents must not be used. `why` is worded to
// follow the file's name, as in "key file ... is a symbolic link", and stays untouched for
// Missing.
KeyStatus readKey(const std::string& path, Key& key, std::string& why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    // ENOTDIR means that a part of the path is not a folder, so there can be no key there either.
    if (err == ENOENT || err == ENOTDIR) return KeyStatus::Missing;
    why = err == ELOOP ? "is a symbolic link" : "cannot be opened (" + errnoText(err) + ")";
    return err == ELOOP ? KeyStatus::Refused : KeyStatus::Failed;
  }
  struct stat st {};
  KeyStatus status = KeyStatus::Ok;
  char mode[8];
  // The checks use the open descriptor, not the path, so they apply to the very file that is read
  // below even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    why = "cannot be inspected (" + errnoText(errno) + ")";
    status = KeyStatus::Failed;
  } else if (!S_ISREG(st.st_mode)) {
    why = "is not a regular file";
    status = KeyStatus::Refused;
  } else if (st.st_uid != ::geteuid()) {
    why = "belongs to another user";
    status = KeyStatus::Failed;
  } else if ((st.st_mode & 077) != 0) {
    // The test looks at the nine permission bits of group and others: 0640 & 077 is 040, so it is
    // refused, while 0600 & 077 is 0.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = std::string("is open to group or others (mode ") + mode + ")";
    status = KeyStatus::Refused;
  } else if (st.st_size != static_cast<off_t>(kKeySize)) {
    why = "has " + std::to_string(st.st_size) + " bytes instead of 32";
    status = KeyStatus::Refused;
  } else {
    size_t got = 0;
    // A read may return fewer bytes than asked for or be interrupted by a signal, so it repeats
    // until the key is complete. End of file or an error leaves got short, which is reported as a
    // failure.
    while (got < kKeySize) {
      ssize_t n = ::read(fd, key.data() + got, kKeySize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got != kKeySize) {
      why = "cannot be read";
      status = KeyStatus::Failed;
    }
  }
  ::close(fd);
  return status;
}

// Drops a refused key and every value it sealed.
void discardKey(const std::string& folder, const std::string& keyPath, const std::string& why) {
  Log::error("ProtectedStorage: key file " + keyPath + " " + why +
             "; refusing it and discarding the values it protected");
  ::unlink(keyPath.c_str());
  std::error_code ec;
  // The error code is overwritten by increment, so one entry that cannot be removed does not end
  // the loop; a failure to advance does.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".bin") fs::remove(it->path(), ec);
  }
  syncFolder(folder);
}

// Loads the installation key; with `create`, makes one when there is none.
// False when no key is available: `why` says why, or is empty when there simply
// is none (never made, or just refused and already reported).
bool loadKey(const std::string& folder, bool create, Key& key, std::string& why) {
  std::string keyPath = folder + "/key";
  KeyStatus status = readKey(keyPath, key, why);
  if (status == KeyStatus::Ok) return true;
  // Making a new key here would leave the existing values unreadable for good, perhaps over a
  // passing error, so the call just fails.
  if (status == KeyStatus::Failed) {
    why = "key file " + why;
    return false;
  }
  if (status == KeyStatus::Refused) {
    discardKey(folder, keyPath, why);
    why.clear();
  }
  // Reads pass create as false: with no key there is nothing they could decrypt, so they leave the
  // folder without one.
  if (!create) return false;

  if (!ensureFolder(folder, why)) return false;
  Key fresh{};
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) {
    why = "no random bytes for a new key";
    return false;
  }
  // The key goes through a temporary file so that no other process can see a half-written one
  // under the final name.
  std::string tmp = writeTemp(keyPath, fresh.data(), fresh.size(), why);
  OPENSSL_cleanse(fresh.data(), fresh.size());
  if (tmp.empty()) return false;
  // No-replace rename: when another process made a key first, keep theirs.
  int rc = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, keyPath.c_str(), RENAME_NOREPLACE);
  // A filesystem that does not support the no-replace flag answers EINVAL; a plain rename is used
  // there.
  if (rc != 0 && errno == EINVAL) rc = ::rename(tmp.c_str(), keyPath.c_str());
  // Saved before unlink can change it. After a successful rename the temporary name is gone and
  // the unlink does nothing; after EEXIST it removes the copy that was not needed.
  int err = errno;
  ::unlink(tmp.c_str());
  if (rc != 0 && err != EEXIST) {
    why = "cannot create the key file (" + errnoText(err) + ")";
    return false;
  }
  syncFolder(folder);
  // The key is read back from disk, not taken from `fresh`, because the file may hold the key
  // another process made first. This also puts it through the same checks as any existing key.
  if (readKey(keyPath, key, why) == KeyStatus::Ok) return true;
  why = "key file " + why;
  return false;
}

// Must give identical bytes for sealing and unsealing. For the name "token" that is the 4 magic
// bytes followed by 5 name bytes.
std::vector<unsigned char> additionalData(std::string_view key) {
  std::vector<unsigned char> aad(sizeof kMagic + key.size());
  std::memcpy(aad.data(), kMagic, sizeof kMagic);
  if (!key.empty()) std::memcpy(aad.data() + sizeof kMagic, key.data(), key.size());
  return aad;
}

// Builds the complete file image in one buffer. For a value of 5 bytes the nonce starts at offset
// 4, the ciphertext at 16 and the tag at 21, 37 bytes in all. On false, `out` holds unfinished
// data and must not be stored.
bool seal(const Key& key, std::string_view name, std::string_view plain, std::vector<unsigned char>& out) {
  out.assign(kMagic, kMagic + sizeof kMagic);
  out.resize(sizeof kMagic + kNonceSize + plain.size() + kTagSize);
  unsigned char* nonce = out.data() + sizeof kMagic;
  unsigned char* cipher = nonce + kNonceSize;
  // GCM loses its protection if a nonce repeats under the same key, so each seal draws a new one,
  // even for an unchanged value.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return false;
  auto aad = additionalData(name);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, total = 0;
  // The order matters: choose the cipher, set the nonce length, then supply key and nonce. The
  // update with a null output feeds the additional data, which is authenticated but not encrypted
  // and has to precede the plaintext.
  bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
            EVP_EncryptUpdate(ctx, cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1;
  total = len;
  ok = ok && EVP_EncryptFinal_ex(ctx, cipher + total, &len) == 1;
  total += len;
  // GCM does not pad, so the ciphertext is as long as the plaintext and the tag lands exactly
  // behind it. The tag exists only after the final call.
  ok = ok && static_cast<size_t>(total) == plain.size() &&
       EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), cipher + total) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // Empties this thread's OpenSSL error queue so that a failure here is not mistaken for one in
  // later OpenSSL calls.
  ERR_clear_error();
  return ok;
}

// False when the blob is malformed or fails authentication.
bool unseal(const Key& key, std::string_view name, const std::vector<unsigned char>& blob, std::string& plain) {
  // Fewer than 32 bytes cannot hold the fixed parts, and without this check the subtraction for
  // cipherSize would wrap around. Exactly 32 bytes is valid and stands for an empty value.
  if (blob.size() < sizeof kMagic + kNonceSize + kTagSize ||
      std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
  const unsigned char* nonce = blob.data() + sizeof kMagic;
  const unsigned char* cipher = nonce + kNonceSize;
  size_t cipherSize = blob.size() - sizeof kMagic - kNonceSize - kTagSize;
  std::vector<unsigned char> tag(cipher + cipherSize, cipher + cipherSize + kTagSize);
  std::string out(cipherSize, '\0');
  auto aad = additionalData(name);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, total = 0;
  bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, cipher,
                              static_cast<int>(cipherSize)) == 1;
  total = len;
  // The expected tag has to be set before the final call, which is where it is compared. Until
  // that succeeds, the bytes in `out` are unverified.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) == 1 &&
       EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  ERR_clear_error();
  if (!ok) {
    // Unverified plaintext is wiped and `plain` is left as it was, so the caller cannot use it by
    // mistake.
    OPENSSL_cleanse(out.data(), out.size());
    return false;
  }
  plain = std::move(out);
  return true;
}

enum class ReadStatus { Ok, Missing, Failed };

// Appends the whole file to `data`. Absence has its own status because for a reader it is a normal
// answer and is not logged.
ReadStatus readFile(const std::string& path, std::vector<unsigned char>& data, std::string& why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::Missing;
    why = errnoText(errno);
    return ReadStatus::Failed;
  }
  unsigned char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = errnoText(errno);
      ::close(fd);
      return ReadStatus::Failed;
    }
    data.insert(data.end(), buf, buf + n);
  }
  ::close(fd);
  return ReadStatus::Ok;
}

}  // namespace

bool ProtectedStorage::SetString(std::string_view key, std::string_view value) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::string folder = currentFolder(s);
  KeyGuard guard;
  std::string why;
  // The key comes first: if it is refused, loadKey deletes all sealed values, and a value written
  // earlier would be lost with them.
  if (!loadKey(folder, true, guard.key, why)) {
    Log::error("ProtectedStorage: cannot store " + quoted(key) + " (" + why + ")");
    return false;
  }
  std::vector<unsigned char> blob;
  if (!seal(guard.key, key, value, blob)) {
    Log::error("ProtectedStorage: cannot store " + quoted(key) + " (encryption failed)");
    return false;
  }
  std::string target = entryFile(folder, key);
  std::string tmp = writeTemp(target, blob.data(), blob.size(), why);
  // The rename replaces an old value in one step, so a reader finds either the old file or the new
  // one. If writeTemp failed, `why` already holds its reason; only a failed rename takes it from
  // errno.
  if (tmp.empty() || ::rename(tmp.c_str(), target.c_str()) != 0) {
    if (!tmp.empty()) {
      why = errnoText(errno);
      ::unlink(tmp.c_str());
    }
    Log::error("ProtectedStorage: cannot store " + quoted(key) + " (" + why + ")");
    return false;
  }
  syncFolder(folder);
  return true;
}

std::optional<std::string> ProtectedStorage::TryGetString(std::string_view key) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::string folder = currentFolder(s);
  std::vector<unsigned char> blob;
  std::string why;
  // The value is looked up before the key, so asking for a key that was never stored returns
  // quietly without opening the key file.
  ReadStatus read = readFile(entryFile(folder, key), blob, why);
  if (read == ReadStatus::Missing) return std::nullopt;
  if (read == ReadStatus::Failed) {
    Log::error("ProtectedStorage: cannot read " + quoted(key) + " (" + why + ")");
    return std::nullopt;
  }
  KeyGuard guard;
  if (!loadKey(folder, false, guard.key, why)) {
    // A refused key was reported already, and this value went with it.
    bool discarded = why.empty() && !fs::exists(entryFile(folder, key));
    if (!discarded) {
      Log::error("ProtectedStorage: cannot read " + quoted(key) + " (" + (why.empty() ? "no key file" : why) + ")");
    }
    return std::nullopt;
  }
  std::string plain;
  if (!unseal(guard.key, key, blob, plain)) {
    Log::error("ProtectedStorage: " + quoted(key) +
               " does not authenticate (tampered with or sealed with another key); treating it as absent");
    return std::nullopt;
  }
  return plain;
}

std::string ProtectedStorage::GetString(std::string_view key) { return TryGetString(key).value_or(""); }

bool ProtectedStorage::DeleteKey(std::string_view key) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  std::string folder = currentFolder(s);
  // A value that is already absent counts as deleted. The installation key stays, since other
  // values depend on it.
  if (::unlink(entryFile(folder, key).c_str()) != 0 && errno != ENOENT) {
    Log::error("ProtectedStorage: cannot delete " + quoted(key) + " (" + errnoText(errno) + ")");
    return false;
  }
  syncFolder(folder);
  return true;
}

// Only remembers the folder; nothing is created or checked until a value is read or written.
void ProtectedStorage::open(const std::string& folder) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.folder = folder;
}

void ProtectedStorage::close() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.folder.clear();
}

std::string ProtectedStorage::folder() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return currentFolder(s);
}

// Uses folder(), which takes the mutex, so this and entryPath must not be called with the mutex
// held.
std::string ProtectedStorage::keyFilePath() { return folder() + "/key"; }

std::string ProtectedStorage::entryPath(std::string_view key) { return entryFile(folder(), key); }

}  // namespace engine
