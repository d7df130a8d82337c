#pragma once

// Copies the step's timing zones into the performance timer records.

#include "CProfileOperator.h"

class StatsHarvester : public CProfileOperator {
public:
    void process(ProfileZoneTree::Iterator& iterator, const QString& context) override;
};
