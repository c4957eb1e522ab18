// Queries over one record type: the live records that pass a filter, in the order of
// the type's index (or record order without one) or of any field, enumerated as
// business objects. The order and the set of records are taken when the enumerator is
// made; each record is read again as the walk reaches it, and one deleted or changed so
// that it no longer passes the filter by then is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dialogs/host/data_context.h"
#include "dialogs/objects/co_ptr.h"
#include "dialogs/objects/lists.h"
#include "dialogs/objects/meta_data.h"
#include "dialogs/objects/persistent_object.h"
#include "dialogs/objects/ref_count.h"

namespace vl40::host {

// Numbers of the live records of a type that pass the filter, in the order. Empty as
// well when the files cannot be read (*ok false then).
std::vector<uint32_t> OrderedFilteredRecordNumbers(const CDContext& context, const CDMetaData& meta,
                                                   const CDFilter& filter, const CDOrder& order,
                                                   bool* ok);

template <typename T>
class CDInternalPersistentOrdFiltSequence : public CRefCountObject {
 public:
  explicit CDInternalPersistentOrdFiltSequence(CDContext context,
                                               const CDMetaData& meta = T::MetaData(),
                                               std::optional<CDFilter> filter = std::nullopt)
      : context_(context), meta_(meta), filter_(std::move(filter).value_or(CDFilter())) {}

  CDOrder& Order() { return order_; }
  const CDFilter& Filter() const { return filter_; }
  // False when the files could not be read for the last enumerator made.
  bool LastReadOk() const { return ok_; }

  COPtr<IEnumerator<T>> GetEnumerator() {
    std::vector<uint32_t> numbers =
        OrderedFilteredRecordNumbers(context_, meta_, filter_, order_, &ok_);
    return COPtr<IEnumerator<T>>(new Enumerator(context_, filter_, std::move(numbers)));
  }

 private:
  class Enumerator final : public IEnumerator<T>, public CRefCountObject {
   public:
    Enumerator(CDContext context, CDFilter filter, std::vector<uint32_t> numbers)
        : context_(context), filter_(std::move(filter)), numbers_(std::move(numbers)) {}
    bool MoveNext() override {
      current_ = COPtr<T>();
      while (next_ < numbers_.size()) {
        COPtr<T> object(new T(context_, CDRecordNumber{numbers_[next_++]}));
        if (object->IsValid() && filter_.Matches(object->Record())) {
          current_ = object;
          return true;
        }
      }
      return false;
    }
    COPtr<T> Current() const override { return current_; }
    void Reset() override {
      next_ = 0;
      current_ = COPtr<T>();
    }

   private:
    CDContext context_;
    CDFilter filter_;
    std::vector<uint32_t> numbers_;
    size_t next_ = 0;
    COPtr<T> current_;
  };

  CDContext context_;
  const CDMetaData& meta_;
  CDFilter filter_;
  CDOrder order_;
  bool ok_ = true;
};

}  // namespace vl40::host
