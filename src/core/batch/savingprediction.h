// What a Ghostscript run can save on a source, predicted from its survey before the run: the runs
// whose results are thrown away cost most of a batch's time.
#pragma once

#include "pdf/sourcesurvey.h"

#include <QJsonObject>
#include <QString>

namespace tarvelo {

// Bytes Ghostscript can take off a source with a preset, by where they come from.
struct SavingPrediction
{
    bool known = false; // false when the survey could not read the pages: a run must tell
    qint64 sourceBytes = 0;
    qint64 reducedImages = 0;  // images placed above the preset's resolution, reduced to it
    qint64 recodedImages = 0;  // images stored losslessly that Ghostscript encodes as JPEG, JPEGs encoded again
    qint64 unplacedImages = 0; // images that no page draws
    qint64 streams = 0;        // streams stored without compression
    qint64 fonts = 0;          // Type 1 programs made compact, whole fonts made subsets
    qint64 mergedFonts = 0;    // many subsets of one font written as one
    qint64 content = 0;        // settings that change nothing, and heavy drawings, written compactly
    qint64 structure = 0;      // objects packed into object streams

    bool objectsMayBePacked = false; // the source's version or object streams allow object streams
    qint64 bytes() const
    {
        return reducedImages + recodedImages + unplacedImages + streams + fonts + mergedFonts + content + structure;
    }
    double share() const { return sourceBytes > 0 ? double(bytes()) / double(sourceBytes) : 0; }
};

SavingPrediction predictSaving(const SourceSurvey &survey, const QString &pdfSettings);

// Whether a run is worth its time: it may save at least the least saving that replaces a file.
bool worthAGhostscriptRun(const SavingPrediction &prediction);

// Whether making the images smaller in place, all that can be done to a file that Ghostscript must
// not rewrite, may save the least saving.
bool worthShrinkingImagesInPlace(const SavingPrediction &prediction);

// Whether the saving lies in how the source stores its objects (objects outside object streams
// where they may be packed, streams without compression), which writing it anew takes in a
// fraction of Ghostscript's time. Merged font subsets count with packed objects: on LilyPond's
// manuals, thousands of subsets of a few fonts, packing alone saved what Ghostscript saved.
// Images count as Ghostscript's: it also encodes again those it keeps.
bool savingLiesInStorage(const SavingPrediction &prediction);

QJsonObject predictionJson(const SavingPrediction &prediction);

// A source's survey and what it predicted, kept with the job's outcome for its log.
struct SurveyedPrediction
{
    SourceSurvey survey;
    SavingPrediction prediction;
};

} // namespace tarvelo
