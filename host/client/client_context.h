// The context object of one queue client identity. Its user only passes it on to a queue client.
#pragma once
#include "com/object.h"
#include "host_interfaces.h"

class CZqClientContext : public IZqClientContext {
public:
    static const com::interface_entry<CZqClientContext> interface_map[1];

    static HRESULT create(const GUID& identity, REFIID iid, void** out);

    const GUID& identity() const { return identity_; }

protected:
    CZqClientContext() = default;
    virtual ~CZqClientContext() = default;

private:
    GUID identity_ = GUID_NULL;
};
