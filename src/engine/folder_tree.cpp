/*
 * Builds the FolderTree and flat file list of one scan by a depth-first walk over TreeScanner's
 * pending stack. Each popped item becomes a new node linked into its parent's reserved child slot.
 * MustList then decides whether the folder is read from disk through ListFolder or copied from the
 * previous tree, with its files added again. The ScanTree overloads start without a previous tree,
 * so every folder is listed; RescanTree passes the previous tree, its file list and the collected
 * changes. A stop request, or a root that cannot be listed or no longer is the same folder, yields
 * an empty tree.
 */
#include "engine/folder_tree.h"

#include <sys/stat.h>

#include <unordered_map>
#include <unordered_set>

#include "util/paths.h"

namespace kestrava {

namespace {
// Means "no node": no match in the previous tree, or no parent for the root; as the largest size_t
// it never equals a real index.
constexpr std::size_t kNew = static_cast<std::size_t>(-1);
}  // namespace

// Walks the tree in scan order (a folder's files, then its subfolders last-listed first, each
// with its whole subtree), taking each folder either from the disk or from the previous tree.
class TreeScanner {
 public:
  TreeScanner(const FolderTree* previous, const FileList* previousFiles, const FolderChanges* changes,
              const FolderOpened& opened, const std::atomic<bool>* stop)
      : previous_(previous), previousFiles_(previousFiles), changes_(changes), opened_(opened), stop_(stop) {}

  TreeScan Run(const std::string& root, const ScanOptions& rules, std::size_t expectedFiles,
               std::size_t expectedPathChars) {
    TreeScan out;
    out.scan.files.Reserve(expectedFiles, expectedPathChars);
    FolderTree& tree = out.tree;
    tree.root_ = root;
    tree.rules_ = rules;
    // The tree keeps only the listing rules; the size hints and the stop flag belong to this one
    // call.
    tree.rules_.expectedFiles = 0;
    tree.rules_.expectedPathChars = 0;
    tree.rules_.stop = nullptr;
    ScanContext context(tree.rules_, root);
    // With a non-empty previous tree the root starts as its node 0, so the root's subtree can be
    // reused; otherwise everything is new.
    pending_.push_back({root, previous_ != nullptr && !previous_->Empty() ? 0 : kNew, kNew, 0, false});
    while (!pending_.empty()) {
      // Checked before each folder; a cancelled scan keeps what scan gathered so far but returns
      // no tree.
      if (stop_ != nullptr && *stop_) {
        out.scan.cancelled = true;
        out.tree = {};
        return out;
      }
      const Item item = std::move(pending_.back());
      pending_.pop_back();
      // A node's index is its position in nodes_, which is scan order; references into nodes_ are
      // taken only after this emplace, since it may reallocate.
      const std::size_t index = tree.nodes_.size();
      tree.nodes_.emplace_back().path = item.path;
      tree.nodes_.back().viaLink = item.viaLink;
      // Fills the slot the parent reserved with kNew in List or Copy.
      if (item.parent != kNew) tree.nodes_[item.parent].children[item.slot] = index;
      if (MustList(item)) {
        List(out, context, index, item);
        if (out.scan.rootUnavailable) {
          out.tree = {};
          return out;
        }
      } else {
        Copy(out, context, index, item.previous);
      }
    }
    // A folder renamed away (or unmounted) while it was listed leaves a listing that is part one
    // tree and part another, or part nothing.
    const FolderIdentity& self = tree.nodes_.front().identity;
    if (!SameFolder(root, self.realDevice, self.inode)) {
      out.scan.rootUnavailable = true;
      out.tree = {};
      return out;
    }
    // Every file in the list belongs to this tree, so the count is the list's size.
    tree.fileCount_ = out.scan.files.Size();
    // Only a rescan has earlier folders that can drop out.
    if (previous_ != nullptr) out.dropped = Dropped(tree);
    return out;
  }

 private:
  struct Item {
    std::string path;
    std::size_t previous;  // node in the previous tree, or kNew
    std::size_t parent;    // node in the new tree, or kNew for the root
    std::size_t slot;      // place among the parent's children
    bool viaLink;
  };

  // A folder is copied only when it matched a previous node that listed completely without links,
  // and no event named it dirty or replaced. changes_ is set whenever previous differs from kNew,
  // because only RescanTree passes a previous tree.
  bool MustList(const Item& item) const {
    if (item.previous == kNew) return true;
    if (previous_->nodes_[item.previous].retry) return true;
    return changes_->dirty.contains(item.path) || changes_->replaced.contains(item.path);
  }

  bool Replaced(const std::string& path) const { return changes_ != nullptr && changes_->replaced.contains(path); }

  void List(TreeScan& out, ScanContext& context, std::size_t index, const Item& item) {
    ScanResult& scan = out.scan;
    // Sizes before the listing, so what ListFolder adds for this folder alone can be told apart
    // afterwards.
    const std::size_t first = scan.files.Size();
    const std::size_t failures = scan.unlistedFolders.size();
    const std::size_t links = scan.links;
    const std::size_t skipped = scan.skipped.size();
    subfolders_.clear();
    const FolderIdentity identity =
        ListFolder({item.path, item.viaLink}, item.parent == kNew, context, scan, subfolders_, opened_);
    ++out.listedFolders;
    FolderTree::Node& node = out.tree.nodes_[index];
    node.identity = identity;
    node.firstFile = first;
    // The folder's files are consecutive, from first up to the new list size.
    node.fileCount = scan.files.Size() - first;
    node.skipped.assign(scan.skipped.begin() + static_cast<std::ptrdiff_t>(skipped), scan.skipped.end());
    // Listed again at every poll: a folder not (completely) listed, and one holding links, since
    // what they lead to may change where no watch sees it.
    node.retry = scan.unlistedFolders.size() > failures || scan.links > links;
    if (node.retry) ++out.tree.retries_;
    // Each slot gets its node index when that subfolder is popped.
    node.children.assign(subfolders_.size(), kNew);

    // Previous children by path; the views point into the previous tree, which stays unchanged
    // during the scan.
    std::unordered_map<std::string_view, std::size_t> known;
    if (item.previous != kNew) {
      const FolderTree::Node& old = previous_->nodes_[item.previous];
      // Compared only when both listings know their identity; the flag is raised, but the new
      // listing still counts.
      if (identity.known && old.identity.known &&
          (identity.device != old.identity.device || identity.realDevice != old.identity.realDevice)) {
        out.deviceChanged = true;
      }
      for (const std::size_t child : old.children) known.emplace(previous_->nodes_[child].path, child);
    }
    for (std::size_t slot = 0; slot < subfolders_.size(); ++slot) {
      std::size_t before = kNew;
      // A subfolder reuses its previous node only with the same path, not replaced, and reached
      // the same way. A folder once entered directly and now through a link is therefore listed
      // again, with its whole subtree.
      if (const auto match = known.find(subfolders_[slot].path);
          match != known.end() && !Replaced(subfolders_[slot].path) &&
          previous_->nodes_[match->second].viaLink == subfolders_[slot].viaLink) {
        before = match->second;
      }
      // Pushed in listing order, so the last one listed is entered first.
      pending_.push_back({std::move(subfolders_[slot].path), before, index, slot, subfolders_[slot].viaLink});
    }
  }

  // Takes a folder over as it was listed, with what a listing would have added to the scan.
  void Copy(TreeScan& out, ScanContext& context, std::size_t index, std::size_t previousIndex) {
    const FolderTree::Node& old = previous_->nodes_[previousIndex];
    FolderTree::Node& node = out.tree.nodes_[index];
    node.identity = old.identity;
    node.skipped = old.skipped;
    // The copied files land at the end of the new list; they come from the old list's range
    // firstFile to firstFile + fileCount.
    node.firstFile = out.scan.files.Size();
    node.fileCount = old.fileCount;
    // Only a known identity is reported in scan.folders and entered into context.
    if (old.identity.known) {
      out.scan.folders.push_back({old.path, old.identity.device});
      context.Enter(old.identity.realDevice, old.identity.inode);
    }
    out.scan.skipped.insert(out.scan.skipped.end(), old.skipped.begin(), old.skipped.end());
    for (std::size_t i = 0; i < old.fileCount; ++i) out.scan.files.Add(previousFiles_->At(old.firstFile + i));
    node.children.assign(old.children.size(), kNew);
    for (std::size_t slot = 0; slot < old.children.size(); ++slot) {
      const FolderTree::Node& child = previous_->nodes_[old.children[slot]];
      // Pushed in stored order like List, so the last child is entered first and the order matches
      // a full scan; a replaced child starts a new subtree.
      pending_.push_back({child.path, Replaced(child.path) ? kNew : old.children[slot], index, slot, child.viaLink});
    }
  }

  // Every previous folder path absent from the new tree, found through a hash set of the new
  // paths, so the cost grows linearly with both trees.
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
  std::vector<FolderToList> subfolders_;
};

// False for an empty tree; otherwise the root path's current device and inode must equal the root
// node's.
bool FolderTree::RootStillTheSame() const {
  if (nodes_.empty()) return false;
  const FolderIdentity& self = nodes_.front().identity;
  return SameFolder(root_, self.realDevice, self.inode);
}

TreeScan ScanTree(const std::string& root, const ScanOptions& options, const FolderOpened& opened) {
  if (root.empty()) {
    // An empty folder text must never turn into the file system's root.
    TreeScan out;
    out.scan.rootUnavailable = true;
    return out;
  }
  TreeScanner scanner(nullptr, nullptr, nullptr, opened, options.stop);
  // The root is stored with a trailing separator; Root() hands that form to RescanTree.
  return scanner.Run(WithTrailingSeparator(root), options, options.expectedFiles, options.expectedPathChars);
}

TreeScan ScanTree(const std::string& root, bool noSubfolders, const FolderOpened& opened, std::size_t expectedFiles,
                  std::size_t expectedPathChars, const std::atomic<bool>* stop) {
  // Other options keep their defaults.
  ScanOptions options;
  options.noSubfolders = noSubfolders;
  options.expectedFiles = expectedFiles;
  options.expectedPathChars = expectedPathChars;
  options.stop = stop;
  return ScanTree(root, options, opened);
}

TreeScan RescanTree(const FolderTree& previous, const FileList& previousFiles, const FolderChanges& changes,
                    const FolderOpened& opened, const std::atomic<bool>* stop) {
  TreeScanner scanner(&previous, &previousFiles, &changes, opened, stop);
  // Reuses the stored root and rules, and sizes the new list like the previous one as a hint.
  return scanner.Run(previous.Root(), previous.Rules(), previousFiles.Size(), previousFiles.PathChars());
}

}  // namespace kestrava
