/* Preloaded into a program under test (LD_PRELOAD): checks that SDL's audio
 * set-up (starting and stopping the audio subsystem, opening and closing
 * devices) is called from one thread at a time, as SDL needs. Each call
 * holds its turn a little longer than it runs, so that calls that would
 * overlap by chance are caught. Two threads at once: a message on the
 * standard error and abort(). */
#define _GNU_SOURCE
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

enum { kHoldMicros = 2000 };

static _Atomic(pthread_t) g_owner;
static _Atomic(const char*) g_owner_call;
static _Thread_local int t_depth;

static void Enter(const char* call) {
    if (t_depth++ > 0) {
        return;
    }
    pthread_t expected = 0;
    if (!atomic_compare_exchange_strong(&g_owner, &expected, pthread_self())) {
        fprintf(stderr, "sdl_audio_check: %s while another thread is in %s\n", call,
                atomic_load(&g_owner_call));
        abort();
    }
    atomic_store(&g_owner_call, call);
}

static void Leave(void) {
    if (--t_depth > 0) {
        return;
    }
    usleep(kHoldMicros);
    atomic_store(&g_owner, (pthread_t)0);
}

/* SDL's own function: SDL may have come with a library loaded on its own
 * (RTLD_LOCAL), where RTLD_NEXT does not look. */
static void* Next(const char* name) {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    void* next = sdl ? dlsym(sdl, name) : NULL;
    if (!next) {
        fprintf(stderr, "sdl_audio_check: no %s\n", name);
        abort();
    }
    return next;
}

int SDL_InitSubSystem(Uint32 flags) {
    static int (*next)(Uint32);
    Enter(__func__);
    if (!next) {
        next = (int (*)(Uint32))Next(__func__);
    }
    const int result = next(flags);
    Leave();
    return result;
}

void SDL_QuitSubSystem(Uint32 flags) {
    static void (*next)(Uint32);
    Enter(__func__);
    if (!next) {
        next = (void (*)(Uint32))Next(__func__);
    }
    next(flags);
    Leave();
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                      const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int allowed_changes) {
    typedef SDL_AudioDeviceID (*Open)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    static Open next;
    Enter(__func__);
    if (!next) {
        next = (Open)Next(__func__);
    }
    const SDL_AudioDeviceID id = next(device, iscapture, desired, obtained, allowed_changes);
    Leave();
    return id;
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID id) {
    static void (*next)(SDL_AudioDeviceID);
    Enter(__func__);
    if (!next) {
        next = (void (*)(SDL_AudioDeviceID))Next(__func__);
    }
    next(id);
    Leave();
}
