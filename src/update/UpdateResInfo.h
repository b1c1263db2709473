// UpdateResInfo: one entry of the resource manifest "files.txt" (name, md5,
// size), the insertion-ordered table of entries, and the manifest's readers
// and writer. Lines are "name|md5|size"; names use "/" separators.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class UpdateResInfo {
 public:
  using Ptr = std::shared_ptr<UpdateResInfo>;

  // name -> entry, keeping the order in which names were first added (the
  // writer's order). Setting a name again updates its entry in place, so
  // pointers handed out stay current.
  class Dict {
   public:
    Ptr find(const std::string& name) const;
    Ptr set(const std::string& name, const std::string& md5, int size);
    // Drops the entry; false when there was none.
    bool erase(const std::string& name);
    bool contains(const std::string& name) const { return index_.count(name) != 0; }
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const std::vector<Ptr>& entries() const { return order_; }

   private:
    std::vector<Ptr> order_;
    std::unordered_map<std::string, Ptr> index_;
  };

  UpdateResInfo(std::string name, std::string md5, int size);

  std::string name;
  std::string md5;
  int size = 0;

  // "name = {0} md5 = {1} size = {2}"
  std::string ToString() const;

  // The local reader: lines ended by LF, CR LF or CR; empty lines and lines
  // of fewer than three "|"-fields skipped; name and md5 as they stand; the
  // size a decimal integer, white space around it allowed. A missing file
  // gives an empty table. A name listed twice is one entry, the later line's
  // (logged); an entry for "files.txt" itself is skipped (logged).
  static Dict GetAllResInfoDict(const std::string& filePath);
  static Dict ParseLocal(std::string_view text);

  // The remote reader (the downloaded manifest): pieces split at LF, empty
  // ones skipped, name and md5 trimmed, the size as above. In file order,
  // one entry per name: a name listed twice takes the later line's md5 and
  // size in the place of the first (logged); "files.txt" itself is skipped
  // (logged).
  static std::vector<UpdateResInfo> ParseServer(std::string_view text);

  // Writes every entry, one "name|md5|size" line each (LF), replacing the
  // file. Logs "save file:" + path on screen first; a failure is logged as an
  // error and otherwise ignored. False on failure (for tests; callers ignore it).
  // Files written with deferred durability are synced first; an entry whose
  // file could not be synced is left out.
  static bool SavePath(const std::string& path, const Dict& map);
};
