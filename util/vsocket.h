// The chief header of the library's transports: socket addresses and calls,
// the TCP client, the TCP server with its accepted connections, and the UDP
// endpoint.
#pragma once

#include "util/vipaddress.h"
#include "util/voption.h"
#include "util/vresult.h"
#include "util/vsimpleudp.h"
#include "util/vsockcall.h"
#include "util/vtcpclient.h"
#include "util/vtcpserver.h"
#include "util/vtcpsource.h"
#include "util/vudptransmitter.h"
