// Loaded with LD_PRELOAD: once VP_TEST_BUSY_PLAYBACK is set in the process, ALSA's open of any playback
// device answers "busy", as it does for a device another program holds.
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

int snd_pcm_open(snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode) {
    static int (*real)(snd_pcm_t**, const char*, snd_pcm_stream_t, int);
    if (stream == SND_PCM_STREAM_PLAYBACK && getenv("VP_TEST_BUSY_PLAYBACK"))
        return -EBUSY;
    if (!real)
        real = (int (*)(snd_pcm_t**, const char*, snd_pcm_stream_t, int))dlsym(RTLD_NEXT, "snd_pcm_open");
    return real(pcm, name, stream, mode);
}
