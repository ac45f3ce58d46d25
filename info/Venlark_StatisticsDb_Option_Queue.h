// Inside the local database layer only: the steps of the waiting-row queue that the table
// operations run while they hold the connection's operation lock.
#pragma once

// Caller holds the operation lock. When the file at the database's path is no longer the
// connection's, opens it again and takes the rows that waited in the old file into memory,
// ahead of the rows waiting there, to be written into the new one. `moved`: SQLite said so.
void statistics_take_over_replaced_file(bool moved) noexcept;
// Any thread, no lock needed: whether rows or deletes wait.
bool statistics_queue_pending() noexcept;
// Any thread, no lock held: asks for the upload that rows written late want, once.
void statistics_deliver_late_send() noexcept;
