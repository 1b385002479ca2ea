// The time unit: the three check boxes that act as one choice of three and
// the four labels that name the unit.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>

#include "app/form1.h"
#include "app/ui_support.h"

using pellanor::ui::qt;

void Form1::set_time_unit_labels(pellanor::TimeUnit unit) { show_unit_labels(pellanor::unit_labels(unit)); }

// The four labels that name the unit, in the order a unit change sets them.
void Form1::show_unit_labels(const pellanor::UnitLabels& labels) {
    label657->setText(qt(labels.label657));
    label659->setText(qt(labels.label659));
    time_to_reach_foraging_label->setText(qt(labels.time_to_reach_foraging_label));
    time_to_ingest_label->setText(qt(labels.time_to_ingest_label));
}

void Form1::time_unit_changed(QCheckBox* box) {
    if (box->isChecked()) {
        for (QCheckBox* other : {forage_by_s_cb, forage_by_m_cb, forage_by_h_cb})
            if (other != box) other->setChecked(false);
        set_time_unit_labels(box == forage_by_s_cb   ? pellanor::TimeUnit::seconds
                             : box == forage_by_m_cb ? pellanor::TimeUnit::minutes
                                                     : pellanor::TimeUnit::hours);
        QApplication::processEvents();
    }
    final_forage_timing_check();
}

void Form1::forage_by_s_cb_CheckedChanged() { time_unit_changed(forage_by_s_cb); }
void Form1::forage_by_m_cb_CheckedChanged() { time_unit_changed(forage_by_m_cb); }
void Form1::forage_by_h_cb_CheckedChanged() { time_unit_changed(forage_by_h_cb); }

void Form1::final_forage_timing_check() {
    if (forage_by_s_cb->isChecked() || forage_by_m_cb->isChecked() || forage_by_h_cb->isChecked())
        return;
    forage_by_s_cb->setChecked(true);
    const pellanor::UnitLabels labels = pellanor::unit_labels(pellanor::TimeUnit::seconds);
    label657->setText(qt(labels.label657));
    label659->setText(qt(labels.label659));
    QApplication::processEvents();
}
