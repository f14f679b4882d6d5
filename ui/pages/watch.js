// Placeholder until the watch page lands: the frame shows a quiet empty state here.
import { registerPage } from '../registry.js';
import { emptyState } from '../ui.js';

registerPage({
  id: 'watch',
  init: ({ container }) => emptyState(container, '自选', '自选股的实时行情、涨跌与 AI 评分将在这里展示。'),
});
