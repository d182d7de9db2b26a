#pragma once

#include <QMediaService>

class ClipPlayerControl;

// One player's service: its player control, and no other control.
class ClipService : public QMediaService
{
    Q_OBJECT

public:
    explicit ClipService(QObject *parent = nullptr);

    QMediaControl *requestControl(const char *name) override;
    void releaseControl(QMediaControl *control) override;

private:
    ClipPlayerControl *player;
};
