#pragma once

#include <QMediaServiceProviderPlugin>

// The engine as a Qt Multimedia backend, built into the program: it makes
// a ClipService for each media player. It plays the resource streams
// QMediaPlayer hands it for qrc: addresses; it does not claim low-latency
// playback, which would make Qt pass it over for players made without
// that flag.
class ClipServicePlugin : public QMediaServiceProviderPlugin, public QMediaServiceFeaturesInterface
{
    Q_OBJECT
    Q_INTERFACES(QMediaServiceFeaturesInterface)
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.mediaserviceproviderfactory/5.0" FILE "clipserviceplugin.json")

public:
    QMediaService *create(const QString &key) override;
    void release(QMediaService *service) override;
    QMediaServiceProviderHint::Features supportedFeatures(const QByteArray &service) const override;
};
