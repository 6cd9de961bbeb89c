<?php
// Runtime hooks that every page of every local site loads through prepend.php. The stand-in
// runtime has none; this file must exist, since the prepend block requires it.
