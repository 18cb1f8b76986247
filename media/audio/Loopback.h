// The loop-back test behind DoDSound: one capture and one playback engine for
// the life of the library, and the pair of callbacks that hand the newest
// captured block to the speaker.
#pragma once

#include "media/audio/CRA_DataBlock.h"
#include "platform/WinTypes.h"

// (Re)starts both engines at 32,000 Hz, 16 bits, mono on the first devices;
// null callbacks pick the library's own pair.
void StartLoopback(HWND window, AudioBlockCallback captureCallback, AudioBlockCallback playCallback);
// Stops both engines and joins their threads.
void StopLoopback();

// Copies the captured block to the shared buffer; 0.
long LoopbackCaptureCallback(void* user, CRA_DataBlock** block);
// Fills the block from the shared buffer when a whole block is waiting,
// else leaves it as it is; 1.
long LoopbackPlayCallback(void* user, CRA_DataBlock** block);
