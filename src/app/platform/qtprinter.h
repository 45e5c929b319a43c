// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The printer on a QPrinter: a real printer chosen in the Print dialog, or a PDF file.

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <memory>
#include <optional>

#include "print/printer.h"

class QPrinter;

namespace kestrune {

class QtPrinter : public Printer {
public:
    explicit QtPrinter(std::unique_ptr<QPrinter> device);
    ~QtPrinter() override;

protected:
    int PageWidth() const override;
    int PrintableHeight() const override;
    int LineHeight() const override;
    int Measure(std::string_view text) const override;
    bool Draw(int x, int y, std::string_view text) override;
    bool NewPage() override;
    bool Finish() override;
    void Discard() override;
    void FontChanged(const std::string& name, double points, bool underline, bool bold) override;

private:
    double ToDevice(int twips) const;
    int ToTwips(double device) const;
    bool Begin();

    std::unique_ptr<QPrinter> device_;
    QPainter painter_;
    QFont font_;
    std::optional<QFontMetricsF> metrics_;
};

}  // namespace kestrune
