#include "engine/folder_tree.h"

#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>

#include "util/paths.h"

namespace kestrava {

namespace {
constexpr std::size_t kNew = static_cast<std::size_t>(-1);
}  // namespace

// Walks the tree in scan order (a folder's files, then its subfolders last-listed first, each
// with its whole subtree), taking each folder either from the disk or from the previous tree.
class TreeScanner {
 public:
  TreeScanner(const FolderTree* previous, const FileList* previousFiles, const FolderChanges* changes,
              const FolderOpened& opened, const std::atomic<bool>* stop)
      : previous_(previous), previousFiles_(previousFiles), changes_(changes), opened_(opened), stop_(stop) {}

  TreeScan Run(const std::string& root, bool noSubfolders, std::size_t expectedFiles, std::size_t expectedPathChars) {
    TreeScan out;
    out.scan.files.Reserve(expectedFiles, expectedPathChars);
    FolderTree& tree = out.tree;
    tree.root_ = root;
    tree.noSubfolders_ = noSubfolders;
    pending_.push_back({root, previous_ != nullptr && !previous_->Empty() ? 0 : kNew, kNew, 0});
    while (!pending_.empty()) {
      if (stop_ != nullptr && *stop_) {
        out.scan.cancelled = true;
        out.tree = {};
        return out;
      }
      const Item item = std::move(pending_.back());
      pending_.pop_back();
      const std::size_t index = tree.nodes_.size();
      tree.nodes_.emplace_back().path = item.path;
      if (item.parent != kNew) tree.nodes_[item.parent].children[item.slot] = index;
      if (MustList(item)) {
        List(out, index, item, noSubfolders);
        if (out.scan.rootUnavailable) {
          out.tree = {};
          return out;
        }
      } else {
        if (item.parent == kNew) {
          tree.rootDevice_ = previous_->rootDevice_;
          tree.rootInode_ = previous_->rootInode_;
        }
        Copy(out, index, item.previous);
      }
    }
    tree.fileCount_ = out.scan.files.Size();
    if (previous_ != nullptr) out.dropped = Dropped(tree);
    return out;
  }

 private:
  struct Item {
    std::string path;
    std::size_t previous;  // node in the previous tree, or kNew
    std::size_t parent;    // node in the new tree, or kNew for the root
    std::size_t slot;      // place among the parent's children
  };

  bool MustList(const Item& item) const {
    if (item.previous == kNew) return true;
    if (previous_->nodes_[item.previous].retry) return true;
    return changes_->dirty.contains(item.path) || changes_->replaced.contains(item.path);
  }

  bool Replaced(const std::string& path) const { return changes_ != nullptr && changes_->replaced.contains(path); }

  void List(TreeScan& out, std::size_t index, const Item& item, bool noSubfolders) {
    ScanResult& scan = out.scan;
    const std::size_t first = scan.files.Size();
    const std::size_t failures = scan.unlistedFolders.size();
    const std::size_t links = scan.links;
    subfolders_.clear();
    const bool isRoot = item.parent == kNew;
    if (isRoot) {
      ListFolder(item.path, true, noSubfolders, scan, subfolders_, [&](const std::string& folder, int fd) {
        struct stat root {};
        if (fstat(fd, &root) == 0) {
          out.tree.rootDevice_ = root.st_dev;
          out.tree.rootInode_ = root.st_ino;
        }
        if (opened_) opened_(folder, fd);
      });
    } else {
      ListFolder(item.path, false, noSubfolders, scan, subfolders_, opened_);
    }
    ++out.listedFolders;
    FolderTree::Node& node = out.tree.nodes_[index];
    node.firstFile = first;
    node.fileCount = scan.files.Size() - first;
    // Listed again at every poll: a folder not (completely) listed, and one holding links, since
    // what they lead to may change where no watch sees it.
    node.retry = scan.unlistedFolders.size() > failures || scan.links > links;
    if (node.retry) ++out.tree.retries_;
    node.children.assign(subfolders_.size(), kNew);

    std::unordered_map<std::string_view, std::size_t> known;
    if (item.previous != kNew) {
      for (const std::size_t child : previous_->nodes_[item.previous].children) {
        known.emplace(previous_->nodes_[child].path, child);
      }
    }
    for (std::size_t slot = 0; slot < subfolders_.size(); ++slot) {
      std::size_t before = kNew;
      if (const auto match = known.find(subfolders_[slot]); match != known.end() && !Replaced(subfolders_[slot])) {
        before = match->second;
      }
      // Pushed in listing order, so the last one listed is entered first.
      pending_.push_back({std::move(subfolders_[slot]), before, index, slot});
    }
  }

  void Copy(TreeScan& out, std::size_t index, std::size_t previousIndex) {
    const FolderTree::Node& old = previous_->nodes_[previousIndex];
    FolderTree::Node& node = out.tree.nodes_[index];
    node.firstFile = out.scan.files.Size();
    node.fileCount = old.fileCount;
    for (std::size_t i = 0; i < old.fileCount; ++i) out.scan.files.Add(previousFiles_->At(old.firstFile + i));
    node.children.assign(old.children.size(), kNew);
    for (std::size_t slot = 0; slot < old.children.size(); ++slot) {
      const std::string& path = previous_->nodes_[old.children[slot]].path;
      pending_.push_back({path, Replaced(path) ? kNew : old.children[slot], index, slot});
    }
  }

  std::vector<std::string> Dropped(const FolderTree& tree) const {
    std::unordered_set<std::string_view> now;
    now.reserve(tree.nodes_.size());
    for (const auto& node : tree.nodes_) now.insert(node.path);
    std::vector<std::string> dropped;
    for (const auto& node : previous_->nodes_) {
      if (!now.contains(node.path)) dropped.push_back(node.path);
    }
    return dropped;
  }

  const FolderTree* previous_;
  const FileList* previousFiles_;
  const FolderChanges* changes_;
  const FolderOpened& opened_;
  const std::atomic<bool>* stop_;
  std::vector<Item> pending_;
  std::vector<std::string> subfolders_;
};

bool FolderTree::RootStillTheSame() const {
  struct stat root {};
  return stat(root_.c_str(), &root) == 0 && root.st_dev == rootDevice_ && root.st_ino == rootInode_;
}

TreeScan ScanTree(const std::string& root, bool noSubfolders, const FolderOpened& opened, std::size_t expectedFiles,
                  std::size_t expectedPathChars, const std::atomic<bool>* stop) {
  if (root.empty()) {
    // An empty folder text must never turn into the file system's root.
    TreeScan out;
    out.scan.rootUnavailable = true;
    return out;
  }
  TreeScanner scanner(nullptr, nullptr, nullptr, opened, stop);
  return scanner.Run(WithTrailingSeparator(root), noSubfolders, expectedFiles, expectedPathChars);
}

TreeScan RescanTree(const FolderTree& previous, const FileList& previousFiles, const FolderChanges& changes,
                    const FolderOpened& opened, const std::atomic<bool>* stop) {
  TreeScanner scanner(&previous, &previousFiles, &changes, opened, stop);
  return scanner.Run(previous.Root(), previous.NoSubfolders(), previousFiles.Size(), previousFiles.PathChars());
}

}  // namespace kestrava
