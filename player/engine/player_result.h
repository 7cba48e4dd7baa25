/* The player library's result codes: 0 is success, failures are small
 * negative numbers. Every layer of the library answers with these, and the C
 * interface (olvplayerdll.h) hands them to its callers unchanged. Plain C, so
 * that C hosts read the same list. */
#ifndef PLAYER_ENGINE_PLAYER_RESULT_H
#define PLAYER_ENGINE_PLAYER_RESULT_H

typedef enum OlvPlayerResult {
    OLV_PLAYER_OK = 0,
    /* the frame buffer for a recorded file could not be made */
    OLV_PLAYER_NO_BUFFER = -52,
    /* null port, or a player or codec handle not live or of the wrong kind */
    OLV_PLAYER_BAD_HANDLE = -53,
    /* a required pointer is null, a part is missing (file player, audio
     * player, codec), no memory, or an internal failure */
    OLV_PLAYER_NULL_POINTER = -54,
    /* not for this mode or state; or the port holds a player already */
    OLV_PLAYER_WRONG_STATE = -56,
    /* unknown file format, snapshot format, frame kind or media */
    OLV_PLAYER_UNSUPPORTED = -57,
    /* an argument outside its range, or a length that does not fit */
    OLV_PLAYER_OUT_OF_RANGE = -58,
    /* the talk capture runs already */
    OLV_PLAYER_CAPTURE_RUNNING = -61,
    /* a thread of the library (file reading, talk capture) could not start */
    OLV_PLAYER_THREAD_NOT_STARTED = -62,
    /* the frame was not taken; give it again later */
    OLV_PLAYER_QUEUE_FULL = -63,
    /* a file (recording, snapshot) could not be opened or created */
    OLV_PLAYER_OPEN_FAILED = -153,
    /* a file could not be read or is too short to identify */
    OLV_PLAYER_READ_FAILED = -154,
    /* a seek in a recorded file failed */
    OLV_PLAYER_SEEK_FAILED = -156,
    /* the end of a recorded file's data */
    OLV_PLAYER_END_OF_DATA = -157,
    /* the video renderer is not open */
    OLV_PLAYER_RENDERER_NOT_OPENED = -602,
    /* the talk capture device or its codec could not be opened */
    OLV_PLAYER_NO_CAPTURE_DEVICE = -653,
    /* the audio output could not be opened */
    OLV_PLAYER_NO_AUDIO_OUT = -655,
    /* the JPEG snapshot could not be written */
    OLV_PLAYER_JPEG_NOT_WRITTEN = -657
} OlvPlayerResult;

#endif
