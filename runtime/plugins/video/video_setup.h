// The video setup: the devices the drivers beside the program offer, the free serial ports,
// applying the learner's choice, and the modal dialog 221 "Preferences" that shows them.
#pragma once
#include "runtime/plugins/video/video_dev.h"

#include <string>
#include <vector>

// One device a driver offers: the player half or the overlay half is filled (the first two
// records are the "None" choices). The driver's file name is kept whole.
struct VideoDeviceRecord {
    char player_name[kVideoNameSize] = {};
    std::string player_driver;
    int16_t player_index = 0;
    char overlay_name[kVideoNameSize] = {};
    std::string overlay_driver;
    int16_t overlay_index = 0;
    int16_t hidden = 0; // nonzero: not offered
};

struct VideoDeviceList {
    std::vector<VideoDeviceRecord> records;
    int players = 0;
    int overlays = 0;
};

// The two "None" records, then every device of every *.vdr in the program's folder whose
// command 17 answers version 2, players from the driver's count down to 1, then overlays.
void video_scan_devices(VideoDeviceList& list);

// Appends the devices of one driver (its file name kept whole), asking with no instance.
void video_scan_driver(VideoDeviceList& list, VdoEntry entry, const std::string& file);

// The ports (1 to 4) the setup may offer: free when the probe finds them free; a port that
// answers "already exists" counts as free only when it is the configured one.
std::vector<int> video_free_ports(const char* configured_port);

// The port's name in the setup ("Com%d" of the string table).
std::string video_port_name(int port);

// Applies a choice: 0 when the new devices answer (the live configuration replaced and the
// settings written), else the sub-message of message 19 that was shown; the failed stub is
// then bound. Empty names mean no selection.
int video_setup_apply(
    const VideoDeviceList& list, const char* port, const char* player, const char* overlay);

// Runs the dialog: 0 after OK, 2 after Cancel or when it ended with video switched off.
int video_setup_run();
