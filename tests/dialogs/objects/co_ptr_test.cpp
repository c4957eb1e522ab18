// COPtr and CCachedValue: references added and released in the right order, so that an
// object reachable only through the one being let go survives the assignment (run under
// AddressSanitizer, the wrong order is a use after free as well as a wrong count).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/objects/co_ptr.h"
#include "dialogs/objects/ref_count.h"

namespace vl40::host {
namespace {

// A node that tells when it is destroyed and may hold its parent.
class Node : public CRefCountObject {
 public:
  Node(std::vector<std::string>* destroyed, std::string nodeName, COPtr<Node> parentNode = {})
      : parent(std::move(parentNode)), name(std::move(nodeName)), destroyed_(destroyed) {}
  ~Node() override { destroyed_->push_back(name); }

  COPtr<Node> parent;
  std::string name;

 private:
  std::vector<std::string>* destroyed_;
};

class Leaf final : public Node {
 public:
  using Node::Node;
};

TEST(COPtrTest, AssigningTheParentThatOnlyTheOldObjectHoldsKeepsTheParent) {
  const std::vector<std::pair<const char*, std::function<void(COPtr<Node>&)>>> assignments = {
      {"from a COPtr", [](COPtr<Node>& p) { p = p->parent; }},
      {"from a raw pointer", [](COPtr<Node>& p) { p = p->parent.get(); }},
  };
  for (const auto& [what, assign] : assignments) {
    SCOPED_TRACE(what);
    std::vector<std::string> destroyed;
    COPtr<Node> p(new Node(&destroyed, "child", COPtr<Node>(new Node(&destroyed, "root"))));
    assign(p);
    EXPECT_EQ(destroyed, std::vector<std::string>{"child"});
    ASSERT_TRUE(p.IsNotNull());
    EXPECT_EQ(p->name, "root");
    EXPECT_TRUE(p->parent.IsNull());
    p = static_cast<Node*>(nullptr);
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"child", "root"}));
  }
}

TEST(COPtrTest, AssigningTheSameObjectChangesNothing) {
  std::vector<std::string> destroyed;
  COPtr<Node> p(new Node(&destroyed, "only"));
  p = p.get();
  const COPtr<Node>& same = p;
  p = same;
  EXPECT_TRUE(destroyed.empty());
  ASSERT_TRUE(p.IsNotNull());
  EXPECT_EQ(p->name, "only");
  EXPECT_EQ(p->AddRef(), 2);  // one reference held by p, one just added
  p->Release();
}

TEST(COPtrTest, EveryHolderKeepsTheObjectUntilTheLastGoes) {
  std::vector<std::string> destroyed;
  {
    COPtr<Leaf> leaf(new Leaf(&destroyed, "leaf"));
    COPtr<Node> base = leaf;  // a holder of the base class
    COPtr<Node> copy(base);
    COPtr<Node> other(new Node(&destroyed, "other"));
    other = copy;  // "other" loses its only holder
    EXPECT_EQ(destroyed, std::vector<std::string>{"other"});
    leaf = static_cast<Leaf*>(nullptr);
    base = static_cast<Node*>(nullptr);
    copy = static_cast<Node*>(nullptr);
    EXPECT_EQ(destroyed, std::vector<std::string>{"other"});
    EXPECT_EQ(&*other, other.get());
    EXPECT_EQ(other->name, "leaf");
  }
  EXPECT_EQ(destroyed, (std::vector<std::string>{"other", "leaf"}));
}

TEST(COPtrTest, EmptyHolderIsNull) {
  COPtr<Node> empty;
  EXPECT_TRUE(empty.IsNull());
  EXPECT_FALSE(empty.IsNotNull());
  EXPECT_EQ(empty.get(), nullptr);
  COPtr<Node> copy(empty);
  copy = empty;
  EXPECT_TRUE(copy.IsNull());
}

TEST(CCachedValueTest, ValidFromAValueUntilInvalidated) {
  CCachedValue<bool> empty;
  EXPECT_FALSE(empty.isValid());

  CCachedValue<bool> built(true);
  EXPECT_TRUE(built.isValid());
  EXPECT_TRUE(static_cast<bool&>(built));

  CCachedValue<bool> assigned;
  assigned = false;
  EXPECT_TRUE(assigned.isValid());
  EXPECT_FALSE(static_cast<bool&>(assigned));

  built.Invalidate();
  EXPECT_FALSE(built.isValid());
  // The conversion is a reference to the value itself.
  static_cast<bool&>(built) = false;
  EXPECT_FALSE(static_cast<const bool&>(std::as_const(built)));
  built = true;
  EXPECT_TRUE(built.isValid());
}

}  // namespace
}  // namespace vl40::host
