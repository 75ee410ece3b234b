/*
 * Builds COM enumerators over a private copy of a list, with one template serving both connections
 * and connection points. create copies the items and then takes a reference on each, Next gives
 * the caller further references, and the destructor drops the enumerator's own. Clone goes through
 * create again with the current position, so the two then move independently. position_ never
 * passes the end of items_, which the subtraction in Skip relies on.
 */
#include "connection_enumerators.h"
#include <algorithm>
#include <new>
#include "com/com_ptr.h"
#include "com/hresult_guard.h"
#include "com/object.h"

namespace {

struct connection_item {
    static void acquire(CONNECTDATA& c) {
        if (c.pUnk) c.pUnk->AddRef();
    }
    static void drop(CONNECTDATA& c) {
        if (c.pUnk) c.pUnk->Release();
    }
};

struct point_item {
    static void acquire(IConnectionPoint* p) {
        if (p) p->AddRef();
    }
    static void drop(IConnectionPoint* p) {
        if (p) p->Release();
    }
};

// IEnumXxx over a fixed list: Next hands out copies with a reference of their own.
template <class I, const IID* iid, class Item, class Traits>
class enumerator : public I {
public:
    static const com::interface_entry<enumerator> interface_map[1];

    static HRESULT create(const std::vector<Item>& items, size_t position, I** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        auto* made = new (std::nothrow) com::object<enumerator>();
        if (!made) return E_OUTOFMEMORY;
        com::com_ptr<I> hold(made);
        RETURN_IF_FAILED(com::hresult_guard(
            [&] {
                made->items_ = items;
                return S_OK;
            },
            E_OUTOFMEMORY));
        // References are taken only once the copy has succeeded. If it fails, items_ is still
        // empty and the destructor drops nothing that was never acquired.
        for (Item& item : made->items_) Traits::acquire(item);
        made->position_ = position;
        *out = hold.detach();
        return S_OK;
    }

    STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        // fetched may be null only when one item is asked for, since the return code then tells
        // whether it came.
        if (!out || (count != 1 && !fetched)) return E_POINTER;
        ULONG given = 0;
        while (given < count && position_ < items_.size()) {
            out[given] = items_[position_++];
            Traits::acquire(out[given]);
            ++given;
        }
        if (fetched) *fetched = given;
        // With 3 items left and a count of 5, three are given, fetched is 3 and the result is
        // S_FALSE.
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        size_t left = items_.size() - position_;
        // With 2 items left, Skip(5) stops at the end and returns S_FALSE.
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(I** out) override { return create(items_, position_, out); }

protected:
    enumerator() = default;
    virtual ~enumerator() {
        for (Item& item : items_) Traits::drop(item);
    }

private:
    std::vector<Item> items_;
    size_t position_ = 0;
};

template <class I, const IID* iid, class Item, class Traits>
const com::interface_entry<enumerator<I, iid, Item, Traits>>
    enumerator<I, iid, Item, Traits>::interface_map[1] = {
        {iid, [](enumerator* o) -> IUnknown* { return static_cast<I*>(o); }},
};

using connection_enumerator =
    enumerator<IEnumConnections, &IID_IEnumConnections, CONNECTDATA, connection_item>;
using point_enumerator =
    enumerator<IEnumConnectionPoints, &IID_IEnumConnectionPoints, IConnectionPoint*, point_item>;

}  // namespace

HRESULT create_connection_enumerator(const std::vector<CONNECTDATA>& connections, IEnumConnections** out) {
    return connection_enumerator::create(connections, 0, out);
}

HRESULT create_connection_point_enumerator(IConnectionPoint* point, IEnumConnectionPoints** out) {
    // The one-element vector is built before create is entered, so its allocation needs this
    // guard.
    return com::hresult_guard(
        [&] { return point_enumerator::create(std::vector<IConnectionPoint*>{point}, 0, out); },
        E_OUTOFMEMORY);
}
