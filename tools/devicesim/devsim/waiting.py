"""Waits on sockets through the selectors module (epoll on Linux): select() refuses
descriptors of 1024 and above, which a simulator with a few hundred connections reaches."""

import selectors


def ready_sockets(sockets, events: int = selectors.EVENT_READ, timeout: float | None = None):
    """The sockets ready for events within timeout seconds (None: no limit)."""
    with selectors.DefaultSelector() as selector:
        for sock in sockets:
            selector.register(sock, events)
        return {key.fileobj for key, _ in selector.select(timeout)}
