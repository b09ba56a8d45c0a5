// The net stream and download-status classes of the built-in library: the runtime's download
// stream (runtime/files/net_stream) and download status behind their plug-in interfaces. A net
// stream's downloader is the libcurl one unless a test lends its own.
#pragma once
#include "runtime/files/download_status.h"
#include "runtime/files/net_stream.h"
#include "runtime/pkernel/abi/qov_abi.h"

struct QovBuiltinInterface;

struct QovNetStreamInstance {
    QovInstanceHeader header;
    QovNetStream* stream;
};

struct QovDownloadStatusInstance {
    QovInstanceHeader header;
    DownloadState* state;
};

// Who makes the downloader of the streams made from now on (null: the libcurl one).
void qov_net_stream_set_factory(QovNetStream::Factory factory);

QovResult QOV_CALL qov_net_stream_init(QovInstanceHeader* instance);
void QOV_CALL qov_net_stream_free(QovInstanceHeader* instance);
const QovBuiltinInterface* qov_net_stream_stream();
const QovBuiltinInterface* qov_net_stream_net();
const QovBuiltinInterface* qov_net_stream_sink();
const QovBuiltinInterface* qov_net_stream_cache();

QovResult QOV_CALL qov_download_status_init(QovInstanceHeader* instance);
void QOV_CALL qov_download_status_free(QovInstanceHeader* instance);
const QovBuiltinInterface* qov_download_status_sink();
const QovBuiltinInterface* qov_download_status_status();
