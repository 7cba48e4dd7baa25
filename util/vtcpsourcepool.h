// The server's pool of detached connections. A pooled connection may still
// be referenced by others, so the pool hands out and deletes only
// connections whose count has fallen to 0.
//
// Thread-safe once initialised.
#pragma once

#include "util/vpool.h"
#include "util/vtcpsource.h"

namespace VELDRA {

class CVTcpSourcePool : public CVPool<CVTcpSource> {
public:
    // The first pooled connection nothing references; null when none.
    CVTcpSource* GetFree();
    // Pools the connection; with the pool at its maximum, unreferenced pooled
    // connections make room, else an unreferenced returned one is deleted.
    int Put(CVTcpSource* source);
    // Deletes the first pooled connection nothing references.
    bool DeleteOneFree();
};

}  // namespace VELDRA
