// What the browser platform's files share, and the page functions of vornekka.js they
// call; not for other layers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
int vornekkaAudioOpen(const unsigned char* bytes, int length);
void vornekkaAudioPlay(int handle);
void vornekkaAudioPause(int handle);
void vornekkaAudioSeek(int handle, double ms);
double vornekkaAudioPosition(int handle);
void vornekkaAudioFailure(int handle, char* out, int size);
void vornekkaAudioClose(int handle);
void vornekkaAudioSilenceAll();
void vornekkaShowError(const char* text, int lasting);
void vornekkaSetState(const char* state);
void vornekkaSetTime(double seconds);
void vornekkaToggleFullScreen();
void vornekkaRefreshData();
void vornekkaOfferDownload(const char* path);
void vornekkaAwaitStart();
void vornekkaShowEnded();
void vornekkaDataArrival(int* arrived, int* total);
}

// The whole of a file the page fetched; false with the reason (no file name) when it
// cannot be read.
bool webReadFile(const char* path, std::vector<uint8_t>& bytes, std::string& error);

// The show's music clock (the stream opened last) read now; false when none is open.
bool webShowClock(int& ms, bool& paused);
// Holds the show's clock where it is, silent, until the viewer's gesture releases it.
void webHoldMusic();
void webReleaseMusic();
// Forgets the events waiting for the program.
void webDropEvents();

// A fatal error has stopped the program: the page's callbacks no longer reach it.
bool webHalted();
void webHalt();
