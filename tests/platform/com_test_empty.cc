// A shared library that is not a component: it has none of the exports.
extern "C" __attribute__((visibility("default"))) int LumoComTestNotAComponent() {
    return 0;
}
