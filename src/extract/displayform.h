#pragma once
// The table view of an extract file (to be written).

#include <QWidget>

namespace kestrune {

struct Mainmodule;

class Displayform : public QWidget {
    Q_OBJECT
public:
    explicit Displayform(Mainmodule& state, QWidget* parent = nullptr);
    void RunOpeningSteps();
    bool ShowExtractTable(const std::string& path);

private:
    Mainmodule& state_;
};

}  // namespace kestrune
