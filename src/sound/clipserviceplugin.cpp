/*
 * Creates a service for the media player key and null for others, and reports stream playback as
 * that service's feature.
 */
#include "clipserviceplugin.h"

#include "clipservice.h"

QMediaService *ClipServicePlugin::create(const QString &key)
{
    if (key == QLatin1String(Q_MEDIASERVICE_MEDIAPLAYER))
        return new ClipService;
    return nullptr;
}

// create() gives the service no parent, so it is deleted here.
void ClipServicePlugin::release(QMediaService *service)
{
    delete service;
}

QMediaServiceProviderHint::Features ClipServicePlugin::supportedFeatures(const QByteArray &service) const
{
    if (service == Q_MEDIASERVICE_MEDIAPLAYER)
        return QMediaServiceProviderHint::StreamPlayback;
    return {};
}
