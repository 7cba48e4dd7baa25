// The receive thread of one CVSimpleUdp: receive passes until a hook ends it.
//
// Reference counted; it deletes itself when its count falls to 0.
#pragma once

#include "util/vatomic.h"
#include "util/vthread.h"

namespace VELDRA {

class CVSimpleUdp;

class CVUdpSimpleThread : public CVThread {
public:
    explicit CVUdpSimpleThread(CVSimpleUdp* endpoint);

    virtual int AddRef() { return refs_.Increment(); }
    virtual int Release();

protected:
    int OnThreadLoop(void* argument) override;
    int OnThreadStart(void* argument) override;
    void OnThreadEnd(void* argument, int exit_code) override;

private:
    CVSimpleUdp* endpoint_;  // not counted
    CVAtomic refs_;
};

}  // namespace VELDRA
