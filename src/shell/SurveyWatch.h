#pragma once

class Station;
class Survey;

// Each finished survey of this object goes to the broker as <prefix>/survey/latest while the
// station publishes.
void PublishFinishedSurveys(Station& station, Survey& survey);
